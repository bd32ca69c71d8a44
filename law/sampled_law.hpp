// The peak-height law of a sampled Gaussian signal: the law that fits its peaks as they are
// found in the samples, at any sampling rate, from white noise to a finely sampled band.
//
// For a stationary Gaussian sequence of unit variance with correlations lag1 and lag2 at lags 1
// and 2, given X0 = x its neighbours X-1 and X1 are normal with mean lag1 x, variance 1 - lag1^2
// and correlation rho = (lag2 - lag1^2) / (1 - lag1^2). So a sample is a crest at height x with the
// density
//   c(x) = phi(x) Phi2(h, h; rho),   h = x sqrt((1 - lag1) / (1 + lag1)),
// Phi2 the bivariate normal distribution function, and troughs mirror crests. On the diagonal
//   Phi2(h, h; rho) = Phi(h) - 2 T(h, sqrt((1 - rho) / (1 + rho)))   for h >= 0,
// T being Owen's T function. morvel's peaks (crests above 0, troughs below 0, folded up) then
// have the density c(x) / Z on x > 0, Z the integral of c over x > 0: the fraction of samples
// that are crests above 0. White noise (lag1 = lag2 = 0) gives phi(x) Phi(x)^2 and Z = 7/24; as
// the sampling gets fine, rho tends to -1 and the law to Rice's.
//
// For a finely sampled signal 1 - lag1 and 1 + rho are tiny, and lag1 and lag2 taken from lag
// products lose the digits that matter. The law therefore takes 1 - lag1 and 1 + rho, which the
// mean squares of the first and second differences of the samples give without cancellation.
#pragma once

#include <cstdint>

namespace morvel::law {

// The correlations at lags 1 and 2 of a stationary sequence, held as the law needs them.
struct Correlations {
    double one_minus_lag1 = 1.0;  // 1 - lag1, in (0, 2) for a law to exist
    double one_plus_rho = 1.0;    // 1 + rho, in [0, 2]

    double lag1() const noexcept { return 1.0 - one_minus_lag1; }
    double lag2() const noexcept;

    static Correlations from_lags(double lag1, double lag2) noexcept;
    // From the variance of the samples and the mean squares of their first differences
    // x[i] - x[i-1] and second differences x[i+1] - 2 x[i] + x[i-1]:
    //   first = 2 variance (1 - lag1),   second = variance (6 - 8 lag1 + 2 lag2).
    static Correlations from_differences(double variance, double first, double second) noexcept;

    // Whether the figures describe a sequence that has a law: 0 < 1 - lag1 < 2, and
    // 0 <= 1 + rho <= 2 (estimates just outside are taken to the nearest end by the law).
    bool has_law() const noexcept;
};

class SampledLaw {
  public:
    explicit SampledLaw(Correlations correlations);

    const Correlations& correlations() const noexcept { return correlations_; }

    // c(x): the density of crests at height x, per sample; x >= 0.
    double crest_density(double x) const;
    // Z: the fraction of samples that are crests above 0, by quadrature of c.
    double crests_above_zero() const noexcept { return crests_above_zero_; }

    // The density of morvel's peak heights at x > 0, c(x) / Z.
    double density(double x) const;
    // The fraction of morvel's peaks above t >= 0.
    double peaks_above(double t) const;
    // The average over bin k ((k/4, (k+1)/4] sigma) of morvel's peak density.
    double bin_average(int k) const;

  private:
    double integral(double from, double to) const;

    Correlations correlations_;
    double h_scale_;  // h / x
    double owen_a_;   // sqrt((1 - rho) / (1 + rho)), infinite at rho = -1
    double crests_above_zero_;
};

// Z in closed form, from the orthant probability of three normal variables (X0, X0 - X-1,
// X0 - X1 all above 0): 1/8 + (2 asin(sqrt((1 - lag1) / 2)) + asin((1 - 2 lag1 + lag2) /
// (2 (1 - lag1)))) / (4 pi). For tests of the quadrature.
double crests_above_zero_closed_form(double lag1, double lag2) noexcept;

// The 95 % range of a count: the 2.5 % and 97.5 % quantiles of the binomial law of `trials`
// draws of probability `p` (independent peaks).
struct CountRange {
    std::int64_t low;
    std::int64_t high;
};
CountRange binomial_range(std::int64_t trials, double p);
// The same for draws that come in clusters, the count's variance `dispersion` times the
// binomial one: from 0 or just above (the lower end of `dispersion` times a Poisson count)
// to the upper end of the negative binomial law of that mean and variance (at most
// `trials`); never narrower than the binomial range.
CountRange clustered_count_range(std::int64_t trials, double p, double dispersion);

// The 95 % confidence interval of a probability seen `hits` times in `trials` independent
// draws (Clopper and Pearson's exact interval).
struct ProbabilityRange {
    double low;
    double high;
};
ProbabilityRange probability_range(std::int64_t hits, std::int64_t trials);
// The same for draws that come in clusters: the interval of hits / dispersion in
// trials / dispersion draws.
ProbabilityRange probability_range(std::int64_t hits, std::int64_t trials, double dispersion);

}  // namespace morvel::law
