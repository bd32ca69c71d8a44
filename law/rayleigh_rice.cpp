#include "law/rayleigh_rice.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace morvel::law {

Counts count_up_crossings_and_maxima(std::span<const double> samples) noexcept {
    CrossingCounter counter;
    for (const double x : samples) {
        counter.add(x);
    }
    return counter.counts();
}

double irregularity_factor(const Counts& counts) noexcept {
    if (counts.maxima == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double alpha =
        static_cast<double>(counts.up_crossings) / static_cast<double>(counts.maxima);
    return alpha < 1.0 ? alpha : 1.0;
}

double normal_cdf(double x) noexcept {
    return 0.5 * std::erfc(-x / std::numbers::sqrt2);
}

double normal_tail(double x) noexcept {
    return 0.5 * std::erfc(x / std::numbers::sqrt2);
}

namespace {

// sqrt(1 - alpha^2), the relative width of the law's Gaussian part.
double gaussian_width(double alpha) noexcept {
    return std::sqrt((1.0 - alpha) * (1.0 + alpha));
}

// x / width, with 0 / 0 taken as 0: at alpha = 1 the Gaussian part shrinks onto x = 0, where
// Phi(x / width) is 1/2 in the limit, and is 0 or 1 elsewhere (x / 0 = +-inf).
double scaled(double x, double width) noexcept {
    return x == 0.0 ? 0.0 : x / width;
}

}  // namespace

double rice_density(double x, double alpha) noexcept {
    const double width = gaussian_width(alpha);
    const double s = scaled(x, width);
    // At alpha = 1 the Gaussian part is a vanishing spike at 0 (weight width^2 = 0).
    const double gaussian =
        width > 0.0 ? width * std::exp(-s * s / 2) / std::sqrt(2 * std::numbers::pi) : 0.0;
    return gaussian + alpha * x * std::exp(-x * x / 2) * normal_cdf(alpha * s);
}

double rice_tail(double x, double alpha) noexcept {
    const double s = scaled(x, gaussian_width(alpha));
    return normal_tail(s) + alpha * std::exp(-x * x / 2) * normal_cdf(alpha * s);
}

double rice_peaks_above(double t, double alpha) noexcept {
    return 2 * rice_tail(t, alpha) / (1 + alpha);
}

double rice_bin_average(int k, double alpha) noexcept {
    const double a = bin_lower(k);
    return (rice_peaks_above(a, alpha) - rice_peaks_above(a + BIN_WIDTH, alpha)) / BIN_WIDTH;
}

double rayleigh_above(double t) noexcept {
    return std::exp(-t * t / 2);
}

double rayleigh_bin_average(int k) noexcept {
    const double a = bin_lower(k);
    return (rayleigh_above(a) - rayleigh_above(a + BIN_WIDTH)) / BIN_WIDTH;
}

}  // namespace morvel::law
