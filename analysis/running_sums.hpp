// The running sums of the accelerations as read, and the mean and sigma that follow from them:
// written once, for morvel's sample sink and statistics and for peak_law's first pass, so that
// both give the same figures by construction.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/compiler.hpp"

namespace morvel {

struct RunningSums {
    double sum = 0.0;
    double sum_of_squares = 0.0;

    // Adds one acceleration; call in record order, since the sums depend on it.
    MORVEL_ALWAYS_INLINE void add(double acceleration) noexcept {
        sum += acceleration;
        sum_of_squares += acceleration * acceleration;  // the correctly rounded square
    }

    // mean = sum / n.
    double mean(std::int64_t count) const noexcept { return sum / static_cast<double>(count); }
    // sigma = sqrt(sum of squares / n - mean^2), the population form, with the mean above.
    double standard_deviation(std::int64_t count, double mean_value) const noexcept {
        return std::sqrt(sum_of_squares / static_cast<double>(count) - mean_value * mean_value);
    }
};

}  // namespace morvel
