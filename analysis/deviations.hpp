// sigma from the deviations of the samples from a mean taken first, beside the running sums'.
//
// Running sums give sigma as sqrt(sum of squares / n - mean^2): when the mean is far larger
// than the signal (gravity under a small vibration), both terms are nearly equal and their
// difference keeps few of its digits, or none (nan). The deviations a = x - m from a mean m
// taken first keep them: mean = m + d and sigma = sqrt(sum of a^2 / n - d^2), d = sum of a / n,
// d being tiny beside the deviations whatever the offset.
#pragma once

#include <cstdint>
#include <span>

namespace morvel {

struct MeanAndSigma {
    double mean = 0.0;
    double sigma = 0.0;
};

// From the sums of the `count` deviations a = x - mean and of their squares.
MeanAndSigma from_deviations(double mean, std::int64_t count, double sum,
                             double sum_of_squares) noexcept;

// From samples from which `mean` has been taken off, summed in record order.
MeanAndSigma from_deviations(double mean, std::span<const double> deviations) noexcept;

// The range that sigma lies in, as far as running sums of `count` samples can tell: the
// variance they give, sum_of_squares / count - mean^2, is within a bound of the variance of
// the samples that grows with the count and with sum_of_squares / count. The bound covers the
// rounding of both the running sums and the deviations. No lower end (0) when the variance
// given is within the bound of 0.
struct SigmaRange {
    double low;
    double high;
};
SigmaRange running_sigma_range(std::int64_t count, double mean, double sum_of_squares) noexcept;

}  // namespace morvel
