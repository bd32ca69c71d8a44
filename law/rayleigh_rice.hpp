// The laws that morvel's peak densities are compared with, and the irregularity factor of a
// signal that picks the law.
//
// For a zero-mean Gaussian signal of unit sigma, the heights of its maxima follow Rice's
// density, fixed by one figure of the signal's spectrum: the irregularity factor alpha, the
// number of zero up-crossings per maximum (0 for white noise, 1 for a narrowband signal):
//   p(x) = e/sqrt(2 pi) exp(-x^2 / (2 e^2)) + alpha x exp(-x^2/2) Phi(alpha x / e),
// with e = sqrt(1 - alpha^2) and Phi the standard normal distribution function. Its tail
// has a closed form (integration by parts of the second term gives back the first):
//   G(x) = integral of p over (x, inf) = Q(x / e) + alpha exp(-x^2/2) Phi(alpha x / e),
// Q = 1 - Phi, and G(0) = (1 + alpha) / 2. morvel's peaks are the maxima above zero and the
// minima below zero folded up; the minima mirror the maxima, so morvel's peak heights have
// the density 2 p(x) / (1 + alpha) for x > 0. At alpha = 1 this is Rayleigh's x exp(-x^2/2).
// Bin averages come from the closed-form tail, so they are as accurate as erfc and exp.
#pragma once

#include <cstdint>
#include <span>

#include "analysis/density.hpp"

namespace morvel::law {

// The bins that morvel writes: (k/4, (k+1)/4] for k = 0 .. 25, centres 0.125 .. 6.375.
inline constexpr int BINS = WRITTEN_BINS;
inline constexpr double bin_lower(int k) noexcept {
    return k * BIN_WIDTH;
}
inline constexpr double bin_centre(int k) noexcept {
    return bin_lower(k) + BIN_WIDTH / 2;
}

// ---- Counting ----

// Zero up-crossings and maxima of a signal, with ties settled thus:
// - an up-crossing is a negative sample followed by a positive one, samples equal to 0
//   between them skipped (-1, 0, 0, 2 is one up-crossing; -1, 0, -1 and 1, 0, 1 are none);
// - a maximum is a strict rise followed by a strict fall, equal samples between them skipped:
//   a flat crest of equal samples is one maximum, whatever its sign. A crest that the record
//   begins or ends on (no rise before it or no fall after it) is none.
struct Counts {
    std::int64_t up_crossings = 0;
    std::int64_t maxima = 0;
};
Counts count_up_crossings_and_maxima(std::span<const double> samples) noexcept;

// The same counts, taking the samples one at a time as they come.
class CrossingCounter {
  public:
    void add(double x) noexcept {
        if (x > 0.0 && last_nonzero_ < 0.0) {
            ++counts_.up_crossings;
        }
        if (x != 0.0) {
            last_nonzero_ = x;
        }
        if (started_) {
            if (x > before_) {
                rising_ = true;
            } else if (x < before_) {
                counts_.maxima += rising_ ? 1 : 0;
                rising_ = false;
            }
        }
        before_ = x;
        started_ = true;
    }
    const Counts& counts() const noexcept { return counts_; }

  private:
    Counts counts_;
    double last_nonzero_ = 0.0;  // 0 until a sample other than 0 has been seen
    double before_ = 0.0;        // the sample before
    bool started_ = false;       // a sample has been seen
    bool rising_ = false;        // a strict rise since the last strict fall
};

// Up-crossings per maximum. Between two up-crossings there is always a maximum, so a record
// holds at most one more up-crossing than maxima (when it ends between an up-crossing and the
// next maximum); a factor above 1 from that is taken as 1. NaN when there are no maxima.
double irregularity_factor(const Counts& counts) noexcept;

// ---- The laws, in sigma ----

// Standard normal distribution function Phi and its complement Q = 1 - Phi.
double normal_cdf(double x) noexcept;
double normal_tail(double x) noexcept;

// Rice's density p(x) of the heights of all maxima, for alpha in [0, 1].
double rice_density(double x, double alpha) noexcept;
// G(x): the fraction of all maxima above x >= 0.
double rice_tail(double x, double alpha) noexcept;
// The fraction of morvel's peaks (maxima above 0, minima below 0 folded up) above t >= 0:
// 2 G(t) / (1 + alpha).
double rice_peaks_above(double t, double alpha) noexcept;
// The average over bin k of morvel's peak density under Rice's law.
double rice_bin_average(int k, double alpha) noexcept;

// Rayleigh's law x exp(-x^2/2): the fraction above t, and the average over bin k.
double rayleigh_above(double t) noexcept;
double rayleigh_bin_average(int k) noexcept;

}  // namespace morvel::law
