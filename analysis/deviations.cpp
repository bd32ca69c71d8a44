#include "analysis/deviations.hpp"

#include <cmath>
#include <limits>

namespace morvel {

MeanAndSigma from_deviations(double mean, std::int64_t count, double sum,
                             double sum_of_squares) noexcept {
    const auto n = static_cast<double>(count);
    const double d = sum / n;
    return {mean + d, std::sqrt(sum_of_squares / n - d * d)};
}

MeanAndSigma from_deviations(double mean, std::span<const double> deviations) noexcept {
    double sum = 0.0;
    double sum_of_squares = 0.0;
    for (const double a : deviations) {
        sum += a;
        sum_of_squares += a * a;
    }
    return from_deviations(mean, static_cast<std::int64_t>(deviations.size()), sum, sum_of_squares);
}

SigmaRange running_sigma_range(std::int64_t count, double mean, double sum_of_squares) noexcept {
    // With u the unit roundoff and T = sum of squares / n: the running sum of the n squares
    // is within n u (n T) of its exact value, the running sum within n u (n T^(1/2)) (the mean
    // of |x| is at most T^(1/2)), so the mean's square is within about 2 n u T, and the
    // division, the square and the difference add a few u T: the variance is within
    // 3 (n + 2) u T of the samples'. The deviations' variance is within about as much of it
    // again. 8 (n + 4) u T covers both.
    constexpr double u = std::numeric_limits<double>::epsilon() / 2;
    const auto n = static_cast<double>(count);
    const double t = sum_of_squares / n;
    const double variance = t - mean * mean;
    const double bound = 8.0 * (n + 4.0) * u * t;
    const double widen = 4.0 * u;  // the rounding of the square roots
    return {variance > bound ? std::sqrt(variance - bound) * (1.0 - widen) : 0.0,
            std::sqrt(std::fmax(variance + bound, 0.0)) * (1.0 + widen)};
}

}  // namespace morvel
