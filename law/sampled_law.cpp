#include "law/sampled_law.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/negative_binomial.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/owens_t.hpp>

#include "law/rayleigh_rice.hpp"

namespace morvel::law {

namespace {

// Errors give not-a-number instead of exceptions: the laws are figures to print.
using Quiet = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

// Quiet, and a discrete law's quantile rounded up to a whole count: fewer than the 2.5 %
// point and more than the 97.5 % point have at most 2.5 % each.
using RoundUp = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::discrete_quantile<boost::math::policies::integer_round_up>>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Past this height c(x) < phi(40), below the smallest double.
constexpr double FAR = 40.0;

}  // namespace

double Correlations::lag2() const noexcept {
    const double r = lag1();
    return r * r + (one_plus_rho - 1.0) * one_minus_lag1 * (2.0 - one_minus_lag1);
}

Correlations Correlations::from_lags(double lag1, double lag2) noexcept {
    return {1.0 - lag1, (1.0 + lag2 - 2.0 * lag1 * lag1) / ((1.0 - lag1) * (1.0 + lag1))};
}

Correlations Correlations::from_differences(double variance, double first, double second) noexcept {
    const double u = first / (2.0 * variance);
    const double s = second / variance;
    return {u, (s / 2.0 - 2.0 * u * u) / (u * (2.0 - u))};
}

bool Correlations::has_law() const noexcept {
    // Estimates of 1 + rho a little outside [0, 2] come from the scatter of the sums.
    return one_minus_lag1 > 0.0 && one_minus_lag1 < 2.0 && std::isfinite(one_plus_rho);
}

SampledLaw::SampledLaw(Correlations correlations) : correlations_(correlations) {
    const double u = correlations_.one_minus_lag1;
    const double rho1 = std::clamp(correlations_.one_plus_rho, 0.0, 2.0);
    correlations_.one_plus_rho = rho1;
    h_scale_ = std::sqrt(u / (2.0 - u));
    owen_a_ = rho1 > 0.0 ? std::sqrt((2.0 - rho1) / rho1) : std::numeric_limits<double>::infinity();
    crests_above_zero_ = correlations_.has_law() ? integral(0.0, FAR) : NaN;
}

double SampledLaw::crest_density(double x) const {
    const double h = h_scale_ * x;
    const double phi = std::exp(-x * x / 2) / std::sqrt(2 * std::numbers::pi);
    if (std::isinf(owen_a_)) {
        // rho = -1: X1 - lag1 x = -(X-1 - lag1 x), and Phi2(h, h; -1) = Phi(h) - Phi(-h).
        return phi * std::erf(h / std::numbers::sqrt2);
    }
    return phi * (normal_cdf(h) - 2.0 * boost::math::owens_t(h, owen_a_, Quiet()));
}

double SampledLaw::integral(double from, double to) const {
    if (!(from < to)) {
        return 0.0;
    }
    const auto c = [this](double x) { return crest_density(x); };
    return boost::math::quadrature::gauss_kronrod<double, 31>::integrate(c, from, to, 15, 1e-13);
}

double SampledLaw::density(double x) const {
    return crest_density(x) / crests_above_zero_;
}

double SampledLaw::peaks_above(double t) const {
    return integral(t, FAR) / crests_above_zero_;
}

double SampledLaw::bin_average(int k) const {
    const double a = bin_lower(k);
    return integral(a, a + BIN_WIDTH) / crests_above_zero_ / BIN_WIDTH;
}

double crests_above_zero_closed_form(double lag1, double lag2) noexcept {
    const double to_difference = std::asin(std::sqrt((1.0 - lag1) / 2.0));
    const double between_differences = std::asin((1.0 - 2.0 * lag1 + lag2) / (2.0 * (1.0 - lag1)));
    return 0.125 + (2.0 * to_difference + between_differences) / (4.0 * std::numbers::pi);
}

CountRange binomial_range(std::int64_t trials, double p) {
    if (trials <= 0 || !(p >= 0.0 && p <= 1.0)) {
        return {0, 0};
    }
    // Each end the smallest count whose distribution function reaches 2.5 % or 97.5 %.
    const boost::math::binomial_distribution<double, RoundUp> law(static_cast<double>(trials), p);
    return {static_cast<std::int64_t>(boost::math::quantile(law, 0.025)),
            static_cast<std::int64_t>(boost::math::quantile(law, 0.975))};
}

ProbabilityRange probability_range(std::int64_t hits, std::int64_t trials) {
    return probability_range(hits, trials, 1.0);
}

CountRange clustered_count_range(std::int64_t trials, double p, double dispersion) {
    const CountRange independent = binomial_range(trials, p);
    const double mean = static_cast<double>(trials) * p;
    const double variance = dispersion * mean * (1.0 - p);
    if (!(variance > mean) || !std::isfinite(variance)) {
        return independent;
    }
    // The lower end: the count as `dispersion` times a Poisson count of mean lambda (clusters
    // all of one size), whose distribution function P(X <= k) = Q(k + 1, lambda) (Q the
    // regularised upper gamma function) is taken between whole k too, so that the end moves
    // smoothly with the dispersion and reaches 0 as soon as no cluster is likely.
    const double lambda = mean / dispersion;
    const double low = std::fmax(0.0, boost::math::gamma_q_inva(lambda, 0.025, Quiet()) - 1.0);
    // The upper end: the negative binomial law of this mean and variance (clusters of sizes
    // that vary, as they do, have the longer upper tail): r = mean^2 / (variance - mean)
    // successes, each with the probability r / (r + mean). Where that probability is within
    // 1e-10 of 1 it has lost the digits of its distance from 1, which set the law's scale,
    // and the variance is the Poisson one to 1e-10: the law is Poisson's.
    const double r = mean * mean / (variance - mean);
    const double upper =
        mean / (r + mean) < 1e-10
            ? boost::math::quantile(boost::math::poisson_distribution<double, RoundUp>(mean), 0.975)
            : boost::math::quantile(
                  boost::math::negative_binomial_distribution<double, RoundUp>(r, r / (r + mean)),
                  0.975);
    // No more than the trials: the negative binomial law has no end.
    const double high = std::fmin(upper, static_cast<double>(trials));
    return {std::min(independent.low, static_cast<std::int64_t>(std::floor(low * dispersion))),
            std::max(independent.high, static_cast<std::int64_t>(high))};
}

ProbabilityRange probability_range(std::int64_t hits, std::int64_t trials, double dispersion) {
    if (trials <= 0 || hits < 0 || hits > trials || !(dispersion >= 1.0)) {
        return {NaN, NaN};
    }
    using Binomial = boost::math::binomial_distribution<double, Quiet>;
    const double n = static_cast<double>(trials) / dispersion;
    const double k = static_cast<double>(hits) / dispersion;
    return {Binomial::find_lower_bound_on_p(n, k, 0.025, Binomial::clopper_pearson_exact_interval),
            Binomial::find_upper_bound_on_p(n, k, 0.025, Binomial::clopper_pearson_exact_interval)};
}

}  // namespace morvel::law
