#include "analysis/peaks.hpp"

#include <cmath>

#include "common/simd.hpp"

namespace morvel {

namespace {

bool is_peak_at(std::span<const double> a, std::size_t i) {
    return is_peak(a[i - 1], a[i], a[i + 1]);
}

}  // namespace

bool extract_peaks(std::span<const double> a, PeakStore& peaks) {
    peaks.count = 0;
    if (a.size() < 3) {
        return false;
    }
    const std::size_t last_interior = a.size() - 2;
    std::size_t i = 1;
    // Two samples at a time while the store has room for both: peaks are rare, so the
    // comparisons are made for the pair at once and only a pair holding a peak branches.
    double* const values = peaks.values.get();
    auto count = static_cast<std::size_t>(peaks.count);
    for (; i + 1 <= last_interior && count + 2 <= static_cast<std::size_t>(MAX_PEAKS); i += 2) {
        prefetch_ahead(a, i);
        const int found = simd::peak_pair(&a[i - 1]);
        if (found != 0) {
            if ((found & 1) != 0) {
                values[count++] = std::fabs(a[i]);
            }
            if ((found & 2) != 0) {
                values[count++] = std::fabs(a[i + 1]);
            }
        }
    }
    peaks.count = static_cast<std::int32_t>(count);
    for (; i <= last_interior; ++i) {
        if (peaks.count == MAX_PEAKS) {
            // The store is full: look on only to tell whether any peak is left out.
            for (std::size_t j = i; j <= last_interior; ++j) {
                if (is_peak_at(a, j)) {
                    return true;
                }
            }
            return false;
        }
        if (is_peak_at(a, i)) {
            peaks.values[static_cast<std::size_t>(peaks.count++)] = std::fabs(a[i]);
        }
    }
    return false;  // every interior sample examined (the store may have filled at the last)
}

void normalise_peaks(PeakStore& peaks, double standard_deviation) {
    for (double& peak : peaks.view()) {
        peak = peak / standard_deviation;
    }
}

std::int32_t count_above(const PeakStore& peaks, double threshold) {
    std::int32_t count = 0;
    for (const double peak : peaks.view()) {
        if (peak > threshold) {
            ++count;
        }
    }
    return count;
}

}  // namespace morvel
