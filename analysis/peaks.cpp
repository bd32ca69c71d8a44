#include "analysis/peaks.hpp"

#include <cmath>

namespace morvel {

double Extremes::highest() const noexcept {
    return std::fabs(maximum) < std::fabs(minimum) ? std::fabs(minimum) : maximum;
}

bool extract_peaks(std::span<const double> a, PeakStore& peaks) {
    double* const values = peaks.values.get();
    std::size_t count = 0;
    // Once the store is full, the next peak found is one left out, and the scan ends there.
    const bool left_out = find_peaks(a, [&](std::size_t i) {
        if (count == static_cast<std::size_t>(MAX_PEAKS)) {
            return false;
        }
        values[count++] = std::fabs(a[i]);
        return true;
    });
    peaks.count = static_cast<std::int32_t>(count);
    return left_out;
}

void normalise_peaks(PeakStore& peaks, double standard_deviation) {
    for (double& peak : peaks.view()) {
        peak = peak / standard_deviation;
    }
}

std::int32_t count_above(const PeakStore& peaks, double threshold) {
    std::int32_t count = 0;
    for (const double peak : peaks.view()) {
        count += above(peak, threshold) ? 1 : 0;
    }
    return count;
}

}  // namespace morvel
