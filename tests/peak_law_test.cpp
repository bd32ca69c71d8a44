// Tests of the peak laws, of the counts behind the irregularity factor, of the two passes over
// a whole recording, of the picture, and of peak_law run as a separate process.
#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "density.hpp"
#include "density_file.hpp"
#include "density_svg.hpp"
#include "peaks.hpp"
#include "rayleigh_rice.hpp"
#include "sampled_law.hpp"
#include "statistics.hpp"
#include "stores.hpp"
#include "tool_process.hpp"
#include "whole_recording.hpp"

namespace {

using namespace morvel::law;
using morvel::BIN_WIDTH;
using morvel::density_rows;
using morvel::density_text;
using morvel::MeanAndSigma;

// ---- Counting ----

struct CountCase {
    const char* name;
    std::vector<double> samples;
    std::int64_t up_crossings;
    std::int64_t maxima;
};

TEST(PeakLawCounts, UpCrossingsAndMaximaOfSmallSignals) {
    const CountCase cases[] = {
        {"empty", {}, 0, 0},
        {"one sample", {1}, 0, 0},
        {"alternating", {-1, 1, -1, 1, -1}, 2, 2},
        {"flat crest is one maximum", {-1, 2, 2, 2, -1}, 1, 1},
        {"flat crest from zero", {0, 2, 2, 2, 0}, 0, 1},
        {"zeros between a negative and a positive sample", {-1, 0, 0, 2, -1}, 1, 1},
        {"touching zero from below", {-1, 0, -1}, 0, 1},
        {"touching zero from above", {1, 0, 1}, 0, 0},
        {"negative maximum", {-3, -1, -3}, 0, 1},
        {"crest at the start", {3, 2, 1}, 0, 0},
        {"crest at the end", {-1, 2, 2}, 1, 0},
        {"stairs up then down", {0, 1, 1, 2, 2, 1}, 0, 1},
        {"dip in a crest", {2, 3, 3, 2.5, 3, 2}, 0, 2},
        {"small wiggle below zero", {-2, 1, -0.5, -0.25, -0.5, 1, -2}, 2, 3},
        {"all zero", {0, 0, 0, 0}, 0, 0},
    };
    for (const CountCase& c : cases) {
        const Counts counts = count_up_crossings_and_maxima(c.samples);
        EXPECT_EQ(counts.up_crossings, c.up_crossings) << c.name;
        EXPECT_EQ(counts.maxima, c.maxima) << c.name;
    }
}

// Between two up-crossings the signal must come down again through a maximum, so a record
// has at most one more up-crossing than maxima, whatever its ties and zeros.
TEST(PeakLawCounts, NeverMoreThanOneUpCrossingBeyondTheMaxima) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(-2, 2);  // many ties and zeros
    for (int trial = 0; trial < 20'000; ++trial) {
        std::vector<double> samples(static_cast<std::size_t>(2 + trial % 40));
        for (double& x : samples) {
            x = level(random);
        }
        const Counts counts = count_up_crossings_and_maxima(samples);
        ASSERT_LE(counts.up_crossings, counts.maxima + 1) << "trial " << trial;
    }
}

TEST(PeakLawCounts, IrregularityFactorIsUpCrossingsPerMaximumAtMostOne) {
    EXPECT_EQ(irregularity_factor({3, 4}), 0.75);
    EXPECT_EQ(irregularity_factor({0, 4}), 0.0);
    EXPECT_EQ(irregularity_factor({4, 4}), 1.0);
    EXPECT_EQ(irregularity_factor({5, 4}), 1.0);  // the record ends after an up-crossing
    EXPECT_TRUE(std::isnan(irregularity_factor({1, 0})));
}

// A finely sampled sine: one up-crossing and one maximum per cycle.
TEST(PeakLawCounts, SineHasAlphaOne) {
    std::vector<double> samples;
    for (int i = 0; i < 1000; ++i) {
        samples.push_back(std::sin(2 * std::numbers::pi * (i + 0.5) / 40.0 - 1.0));
    }
    const Counts counts = count_up_crossings_and_maxima(samples);
    EXPECT_EQ(counts.maxima, 25);
    EXPECT_EQ(counts.up_crossings, 25);
    EXPECT_EQ(irregularity_factor(counts), 1.0);
}

// ---- The laws ----

// Adaptive Simpson quadrature of f over [a, b] to an absolute error of about `tolerance`.
double integrate(const std::function<double(double)>& f, double a, double b, double tolerance) {
    const std::function<double(double, double, double, double, double, double, int)> step =
        [&](double lo, double hi, double f_lo, double f_mid, double f_hi, double whole, int depth) {
            const double mid = (lo + hi) / 2;
            const double f_left = f((lo + mid) / 2);
            const double f_right = f((mid + hi) / 2);
            const double left = (mid - lo) / 6 * (f_lo + 4 * f_left + f_mid);
            const double right = (hi - mid) / 6 * (f_mid + 4 * f_right + f_hi);
            if (depth > 40 || std::fabs(left + right - whole) < 15 * tolerance) {
                return left + right + (left + right - whole) / 15;
            }
            return step(lo, mid, f_lo, f_left, f_mid, left, depth + 1) +
                   step(mid, hi, f_mid, f_right, f_hi, right, depth + 1);
        };
    const double f_a = f(a);
    const double f_mid = f((a + b) / 2);
    const double f_b = f(b);
    return step(a, b, f_a, f_mid, f_b, (b - a) / 6 * (f_a + 4 * f_mid + f_b), 0);
}

// morvel's peak density under Rice's law: the maxima above zero and the minima below zero
// folded up.
double folded_rice(double x, double alpha) {
    return 2 * rice_density(x, alpha) / (1 + alpha);
}

constexpr double ALPHAS[] = {0.0, 0.3, 0.75, 0.95, 0.999, 0.9999995, 1.0};

TEST(PeakLaws, FoldedDensityHasUnitMassAndAllMaximaUnitMass) {
    for (const double alpha : ALPHAS) {
        const auto folded = [alpha](double x) { return folded_rice(x, alpha); };
        const auto all = [alpha](double x) { return rice_density(x, alpha); };
        // Pieces split at 0 and 1 so that the narrow Gaussian part near alpha = 1 is seen.
        const double folded_mass = integrate(folded, 0, 1, 1e-14) + integrate(folded, 1, 40, 1e-14);
        EXPECT_NEAR(folded_mass, 1.0, 1e-11) << alpha;
        const double below = integrate(all, -40, 0, 1e-14);
        const double above = integrate(all, 0, 1, 1e-14) + integrate(all, 1, 40, 1e-14);
        EXPECT_NEAR(below + above, 1.0, 1e-11) << alpha;
        EXPECT_NEAR(above, (1 + alpha) / 2, 1e-11) << alpha;
        EXPECT_NEAR(rice_tail(0, alpha), (1 + alpha) / 2, 1e-15) << alpha;
    }
}

TEST(PeakLaws, BinAveragesAreIntegralsOfTheDensityOverTheBin) {
    for (const double alpha : ALPHAS) {
        double written = 0.0;
        for (int k = 0; k < BINS; ++k) {
            const double a = bin_lower(k);
            const double integral = integrate([alpha](double x) { return folded_rice(x, alpha); },
                                              a, a + BIN_WIDTH, 1e-15);
            EXPECT_NEAR(rice_bin_average(k, alpha), integral / BIN_WIDTH, 1e-12)
                << "alpha " << alpha << " bin " << k;
            written += rice_bin_average(k, alpha) * BIN_WIDTH;
        }
        EXPECT_NEAR(written, 1 - rice_peaks_above(6.5, alpha), 1e-14) << alpha;
    }
    for (int k = 0; k < BINS; ++k) {
        const double a = bin_lower(k);
        const double integral =
            integrate([](double x) { return x * std::exp(-x * x / 2); }, a, a + BIN_WIDTH, 1e-15);
        EXPECT_NEAR(rayleigh_bin_average(k), integral / BIN_WIDTH, 1e-12) << k;
    }
}

TEST(PeakLaws, AlphaOneIsRayleighAndNearOneApproachesIt) {
    for (int k = 0; k < BINS; ++k) {
        EXPECT_NEAR(rice_bin_average(k, 1.0), rayleigh_bin_average(k), 1e-15) << k;
        EXPECT_NEAR(rice_bin_average(k, 1 - 1e-9), rayleigh_bin_average(k), 1e-8) << k;
        EXPECT_NEAR(rice_bin_average(k, 0.999), rayleigh_bin_average(k), 0.02) << k;
    }
    for (const double x : {0.0, 0.1, 1.0, 2.5, 6.0}) {
        EXPECT_NEAR(rice_density(x, 1.0), x * std::exp(-x * x / 2), 1e-16) << x;
    }
    EXPECT_EQ(rice_density(-1.0, 1.0), 0.0);  // no maximum lies below 0
    EXPECT_EQ(rice_peaks_above(3.0, 1.0), rayleigh_above(3.0));
}

TEST(PeakLaws, AlphaZeroIsTheHalfNormalLaw) {
    for (int k = 0; k < BINS; ++k) {
        const double a = bin_lower(k);
        const double b = a + BIN_WIDTH;
        const double half_normal =
            (std::erf(b / std::numbers::sqrt2) - std::erf(a / std::numbers::sqrt2)) / BIN_WIDTH;
        EXPECT_NEAR(rice_bin_average(k, 0.0), half_normal, 1e-15) << k;
    }
}

// Values computed independently to 25 digits (the density from its formula, the fractions
// above t by numerical integration of the density).
TEST(PeakLaws, KnownValues) {
    struct Point {
        double alpha;
        double x;
        double density;
    };
    const Point densities[] = {
        {0.75, 0.5, 0.4347917746534590331673468},  {0.75, 1.5, 0.3691530660196035685791158},
        {0.75, 3.0, 0.02499587483141282585225368}, {0.3, 1.0, 0.3331262467333841061169866},
        {0.3, -1.0, 0.1511670488195940790358467},
    };
    for (const Point& p : densities) {
        EXPECT_NEAR(rice_density(p.x, p.alpha), p.density, 1e-15) << p.alpha << " " << p.x;
    }
    const Point above[] = {
        {0.75, 3.0, 0.009522091144391177023611933},
        {0.75, 4.0, 0.0002875394104189131650490933},
        {0.5, 1.0, 0.4558614696153904403272704},
        {0.9, 2.0, 0.1282123946055259495486748},
    };
    for (const Point& p : above) {
        EXPECT_NEAR(rice_peaks_above(p.x, p.alpha), p.density, 1e-15 + 1e-13 * p.density)
            << p.alpha << " " << p.x;
    }
    EXPECT_NEAR(rayleigh_above(3.0), 0.0111089965382423, 1e-15);
}

// ---- The law of the sampled signal ----

// Valid correlations at lags 1 and 2, from white noise to a finely sampled band (there 1 + rho
// is about 1e-4), and negative ones.
struct Lags {
    double r1;
    double r2;
};
constexpr Lags LAGS[] = {{0, 0},      {0.5, 0.1},      {-0.3, 0.2},       {0.9, 0.7},
                         {0.3, -0.4}, {0.992, 0.9685}, {0.99995, 0.99981}};

// The quadrature of the crest density against the closed form of a trivariate orthant
// probability, and the bins with what lies beyond them against the whole law.
TEST(SampledLaw, CrestsAboveZeroAgreeWithTheOrthantProbability) {
    for (const Lags& lags : LAGS) {
        const SampledLaw law(Correlations::from_lags(lags.r1, lags.r2));
        const double closed = crests_above_zero_closed_form(lags.r1, lags.r2);
        EXPECT_NEAR(law.crests_above_zero(), closed, 1e-10 * closed) << lags.r1 << " " << lags.r2;
        double written = 0.0;
        for (int k = 0; k < BINS; ++k) {
            written += law.bin_average(k) * BIN_WIDTH;
        }
        EXPECT_NEAR(written + law.peaks_above(6.5), 1.0, 1e-11) << lags.r1 << " " << lags.r2;
        EXPECT_NEAR(law.peaks_above(0.0), 1.0, 1e-11);
    }
    EXPECT_NEAR(crests_above_zero_closed_form(0, 0), 7.0 / 24.0, 1e-16);
}

// Independent samples: a crest at x has both neighbours below it, phi(x) Phi(x)^2.
TEST(SampledLaw, WhiteNoiseIsPhiTimesPhiSquared) {
    const SampledLaw law(Correlations::from_lags(0, 0));
    const auto cube = [](double x) { return std::pow(normal_cdf(x), 3); };
    for (int k = 0; k < BINS; ++k) {
        const double a = bin_lower(k);
        EXPECT_NEAR(law.bin_average(k), 8.0 / 7.0 * (cube(a + BIN_WIDTH) - cube(a)) / BIN_WIDTH,
                    1e-12)
            << k;
    }
    for (const double x : {0.1, 1.0, 2.5, 4.0}) {
        const double phi = std::exp(-x * x / 2) / std::sqrt(2 * std::numbers::pi);
        EXPECT_NEAR(law.crest_density(x), phi * normal_cdf(x) * normal_cdf(x), 1e-16) << x;
    }
    EXPECT_NEAR(law.peaks_above(3.0), 8.0 / 7.0 * (1 - cube(3.0)), 1e-13);
}

// A continuous signal of correlation exp(-t^2/2) (alpha = 1/sqrt(3)) sampled every delta:
// 1 - r1 = 1 - exp(-delta^2/2) and 1 + rho = 1 - exp(-delta^2). As the sampling gets fine the
// law tends to Rice's, the gap shrinking as delta^2.
TEST(SampledLaw, FineSamplingTendsToRicesLaw) {
    struct Case {
        double delta;
        double largest_gap;
    };
    const Case cases[] = {{0.1, 2.5e-4}, {0.03, 2.5e-5}, {0.01, 2.5e-6}, {0.003, 2.5e-7}};
    for (const Case& c : cases) {
        const SampledLaw law(
            Correlations{-std::expm1(-c.delta * c.delta / 2), -std::expm1(-c.delta * c.delta)});
        double gap = 0.0;
        for (int k = 0; k < BINS; ++k) {
            gap = std::max(gap,
                           std::fabs(law.bin_average(k) - rice_bin_average(k, 1 / std::sqrt(3.0))));
        }
        EXPECT_LT(gap, c.largest_gap) << c.delta;
        EXPECT_GT(gap, c.largest_gap / 10) << c.delta;  // the sampled law is not Rice's itself
    }
}

TEST(SampledLaw, CorrelationsFromTheDifferencesGiveTheLagsBack) {
    for (const Lags& lags : LAGS) {
        for (const double variance : {1.0, 4e-6, 2.5e6}) {
            const Correlations c = Correlations::from_differences(
                variance, 2 * variance * (1 - lags.r1), variance * (6 - 8 * lags.r1 + 2 * lags.r2));
            EXPECT_NEAR(c.r1(), lags.r1, 1e-14) << lags.r1;
            EXPECT_NEAR(c.r2(), lags.r2, 1e-12) << lags.r2;
            const Correlations direct = Correlations::from_lags(lags.r1, lags.r2);
            EXPECT_NEAR(c.one_plus_rho, direct.one_plus_rho, 1e-9 * direct.one_plus_rho + 1e-15);
            EXPECT_TRUE(c.has_law());
        }
    }
    struct Case {
        Correlations c;
        bool has_law;
    };
    const Case cases[] = {
        {{0.0, 1.0}, false},           // r1 = 1: a constant
        {{2.0, 1.0}, false},           // r1 = -1: alternating
        {{1.0, std::nan("")}, false},  // no second difference
        {{1e-6, 0.0}, true},          {{1.0, 2.0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.c.has_law(), c.has_law) << c.c.one_minus_r1 << " " << c.c.one_plus_rho;
    }
}

// Values from the binomial distribution function summed term by term: the smallest counts
// whose distribution function reaches 2.5 % and 97.5 %.
TEST(SampledLaw, BinomialRangesAreTheQuantiles) {
    struct Case {
        std::int64_t trials;
        double p;
        std::int64_t low;
        std::int64_t high;
    };
    const Case cases[] = {
        {50000, 0.0111, 510, 601}, {11665, 0.004606, 40, 69}, {796, 0.011, 4, 15},
        {1000, 0.5, 469, 531},     {100, 0.0, 0, 0},
    };
    for (const Case& c : cases) {
        const CountRange range = binomial_range(c.trials, c.p);
        EXPECT_EQ(range.low, c.low) << c.trials << " " << c.p;
        EXPECT_EQ(range.high, c.high) << c.trials << " " << c.p;
    }
    // Clopper and Pearson's interval: at its ends the count seen is just at 2.5 % of the tail.
    for (const std::int64_t n : {1, 10, 1000}) {
        const double nn = static_cast<double>(n);
        EXPECT_NEAR(probability_range(0, n).high, 1 - std::pow(0.025, 1 / nn), 1e-12) << n;
        EXPECT_EQ(probability_range(0, n).low, 0.0);
        EXPECT_NEAR(probability_range(n, n).low, std::pow(0.025, 1 / nn), 1e-12) << n;
        EXPECT_EQ(probability_range(n, n).high, 1.0);
    }
    // The lower end found by bisection on the binomial tail summed term by term; the upper
    // end mirrors it.
    const ProbabilityRange half = probability_range(500, 1000);
    EXPECT_NEAR(half.low, 0.4685491729718, 1e-12);
    EXPECT_NEAR(half.high, 1 - 0.4685491729718, 1e-12);
    EXPECT_TRUE(std::isnan(probability_range(1, 0).low));
}

// ---- The two passes over a whole recording ----

// The passes fed in batches of the given sizes, cycled.
struct Passes {
    SumsPass sums;
    Shape shape;
};
Passes run_passes(const std::vector<double>& samples, const std::vector<std::size_t>& batches) {
    Passes passes;
    const auto feed = [&](morvel::RecordSink& sink) {
        std::size_t at = 0;
        for (std::size_t b = 0; at < samples.size(); ++b) {
            const std::size_t size =
                std::min<std::size_t>({batches[b % batches.size()], samples.size() - at,
                                       static_cast<std::size_t>(sink.room())});
            sink.take(std::span<const double>(samples).subspan(at, size));
            at += size;
        }
    };
    feed(passes.sums);
    ShapePass shape(passes.sums.records(), {passes.sums.mean(), passes.sums.sigma()});
    feed(shape);
    passes.shape = shape.result();
    return passes;
}

// Signals within morvel's capacities, of Gaussian values, of few levels (ties, plateaus and
// zeros after the mean is taken off) and of three or fewer samples, cut into batches of many
// sizes: the two passes give morvel's sigma, extremes, peaks, bins and counts above 3 and 4
// sigma exactly, and the up-crossings and maxima of the whole signal.
TEST(WholeRecording, PassesGiveMorvelsFiguresInAnyBatches) {
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.7, 2.0);
    std::uniform_int_distribution<int> level(-2, 3);
    const std::vector<std::vector<std::size_t>> batchings = {
        {1}, {2, 3}, {7}, {1000}, {1, 250, 13}};
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t size =
            trial < 4 ? static_cast<std::size_t>(trial) : static_cast<std::size_t>(5 + trial * 17);
        std::vector<double> samples(size);
        for (double& x : samples) {
            x = trial % 2 == 0 ? gauss(random) : level(random) * 0.5;
        }
        const std::vector<std::size_t>& batches =
            batchings[static_cast<std::size_t>(trial) % batchings.size()];
        const Passes passes = run_passes(samples, batches);

        morvel::SampleStore store;
        morvel::SignalStats stats;
        for (const double x : samples) {
            store.values[static_cast<std::size_t>(store.count++)] = x;
            stats.sum += x;
            stats.sum_of_squares += std::pow(x, 2.0);
        }
        morvel::compute_statistics(store, stats);
        morvel::PeakStore peaks;
        morvel::extract_peaks(store.view(), peaks);
        morvel::normalise_peaks(peaks, stats.standard_deviation);

        const Shape& shape = passes.shape;
        const std::string name = "trial " + std::to_string(trial);
        ASSERT_EQ(shape.records, store.count) << name;
        if (size > 0) {
            EXPECT_EQ(passes.sums.mean(), stats.mean) << name;
            const double sigma = passes.sums.sigma();
            EXPECT_TRUE(sigma == stats.standard_deviation ||
                        (std::isnan(sigma) && std::isnan(stats.standard_deviation)))
                << name;
        }
        EXPECT_EQ(shape.minimum, stats.minimum) << name;
        EXPECT_EQ(shape.maximum, stats.maximum) << name;
        ASSERT_EQ(shape.peaks, peaks.count) << name;
        EXPECT_EQ(density_text(density_rows(shape.bins, shape.peaks)),
                  density_text(density_rows(peaks.view())))
            << name;
        EXPECT_EQ(shape.above_3, morvel::count_above(peaks, 3.0)) << name;
        EXPECT_EQ(shape.above_4, morvel::count_above(peaks, 4.0)) << name;
        // Ties: peaks equal to a neighbour.
        const std::span<const double> a = store.view();
        std::int64_t ties = 0;
        for (std::size_t i = 1; i + 1 < a.size(); ++i) {
            ties +=
                morvel::is_peak(a[i - 1], a[i], a[i + 1]) && (a[i] == a[i - 1] || a[i] == a[i + 1])
                    ? 1
                    : 0;
        }
        EXPECT_EQ(shape.ties, ties) << name;
        EXPECT_EQ(shape.varies, size > 0 && std::any_of(samples.begin(), samples.end(),
                                                        [&](double x) { return x != samples[0]; }))
            << name;
        const Counts counts = count_up_crossings_and_maxima(store.view());
        EXPECT_EQ(shape.crossings.up_crossings, counts.up_crossings) << name;
        EXPECT_EQ(shape.crossings.maxima, counts.maxima) << name;
    }
}

// Long signals whose correlations and moments are known: the estimates come out right, the
// ones a finely sampled signal needs without cancellation.
TEST(WholeRecording, MomentsAndCorrelationsOfKnownSignals) {
    // A sine (incommensurate with the sampling): r1 = cos w, r2 = cos 2w and rho = -1 exactly,
    // kurtosis 1.5, skewness 0, crest factor sqrt(2).
    constexpr std::size_t N = 200'000;
    for (const double w : {0.05, 0.7, 2.0}) {
        std::vector<double> sine(N);
        for (std::size_t i = 0; i < N; ++i) {
            sine[i] = 3.0 + std::sin(w * static_cast<double>(i) + 0.3);
        }
        const Passes passes = run_passes(sine, {4096, 333});
        const Correlations c = passes.shape.correlations();
        EXPECT_NEAR(c.one_minus_r1, 1 - std::cos(w), 1e-4 * (1 - std::cos(w))) << w;
        EXPECT_NEAR(c.r2(), std::cos(2 * w), 1e-4) << w;
        EXPECT_NEAR(c.one_plus_rho, 0.0, 1e-4) << w;
        EXPECT_NEAR(passes.shape.kurtosis(), 1.5, 1e-3) << w;
        EXPECT_NEAR(passes.shape.skewness(), 0.0, 1e-3) << w;
        EXPECT_NEAR(passes.shape.crest_factor(passes.sums.sigma()), std::sqrt(2.0), 1e-3) << w;
    }
    // A Gaussian autoregression x[i] = phi x[i-1] + e: r1 = phi, r2 = phi^2, kurtosis 3.
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (const double phi : {-0.5, 0.0, 0.6, 0.95}) {
        std::vector<double> ar(N);
        double x = 0.0;
        for (double& a : ar) {
            x = phi * x + gauss(random);
            a = x;
        }
        const Passes passes = run_passes(ar, {1000});
        const Correlations c = passes.shape.correlations();
        // About 5 standard errors of the estimates.
        EXPECT_NEAR(c.r1(), phi, 0.012) << phi;
        EXPECT_NEAR(c.r2(), phi * phi, 0.025) << phi;
        EXPECT_NEAR(passes.shape.kurtosis(), 3.0, 0.06) << phi;
        EXPECT_NEAR(passes.shape.skewness(), 0.0, 0.03) << phi;
    }
}

// Noise on an offset far larger than itself: the running sums lose sigma's digits (to nan at
// the smallest), the deviations from the mean keep them. The offsets are powers of two, so
// each x - offset is exact and the noise as stored gives the reference sigma.
TEST(WholeRecording, DeviationsFromTheMeanKeepTheDigitsThatAnOffsetCosts) {
    struct Case {
        double rms;
        double offset;
        bool visible;  // the running sums' sigma is off by more than 0.1 %, or nan
    };
    for (const Case c : {Case{1e-6, 1.0, true},
                         {1e-7, 1.0, true},
                         {1e-8, 1.0, true},
                         {1e-3, 8.0, false},
                         {1.0, 0.0, false}}) {
        std::mt19937 random(5);
        std::normal_distribution<double> gauss(0.0, c.rms);
        std::vector<double> samples(80'000);
        double noise_sum = 0.0;
        for (double& x : samples) {
            x = c.offset + gauss(random);
            noise_sum += x - c.offset;
        }
        const double noise_mean = noise_sum / static_cast<double>(samples.size());
        double squares = 0.0;
        for (const double x : samples) {
            squares += (x - c.offset - noise_mean) * (x - c.offset - noise_mean);
        }
        const double sigma = std::sqrt(squares / static_cast<double>(samples.size()));

        const Passes passes = run_passes(samples, {4096});
        const std::string name = std::to_string(c.rms) + " on " + std::to_string(c.offset);
        const MeanAndSigma found = passes.shape.demeaning(passes.sums.mean());
        EXPECT_NEAR(found.sigma, sigma, 1e-12 * sigma) << name;
        EXPECT_NEAR(found.mean, c.offset + noise_mean, 1e-12 * sigma) << name;
        // The running sums: off, or not, as the offset says.
        const double running = passes.sums.sigma();
        EXPECT_EQ(c.visible, !(std::fabs(running - sigma) < 1e-3 * sigma)) << name;
        EXPECT_EQ(agrees({passes.sums.mean(), running}, found), c.offset == 0.0) << name;
        // About the mean and sigma found, the pass finds them again.
        ShapePass again(passes.sums.records(), found);
        again.take(samples);
        EXPECT_TRUE(agrees(found, again.result().demeaning(found.mean))) << name;
    }
}

// Pass 2 takes no more records than pass 1 counted.
TEST(WholeRecording, ShapePassTakesOnlyTheRecordsCounted) {
    ShapePass pass(3, {0.0, 1.0});
    EXPECT_EQ(pass.room(), 3);
    const double samples[] = {1.0, 2.0};
    pass.take(samples);
    EXPECT_EQ(pass.room(), 1);
}

// ---- The picture ----

TEST(DensityPicture, TextIsEscapedForXml) {
    struct Case {
        std::string text;
        std::string xml;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"a&b <c> \"d\" 'e'", "a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;"},
        {"Pr\xC3\xBC"
         "fstand-\xE2\x82\xAC-\xF0\x9F\x98\x80",
         "Pr\xC3\xBC"
         "fstand-\xE2\x82\xAC-\xF0\x9F\x98\x80"},
        {"latin1 \xFC!", "latin1 \xEF\xBF\xBD!"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"tab\tbell\x07",
         "tab\xEF\xBF\xBD"
         "bell\xEF\xBF\xBD"},
        // Characters that XML 1.0 does not allow, though valid UTF-8.
        {"nonchar \xEF\xBF\xBE\xEF\xBF\xBF.", "nonchar \xEF\xBF\xBD\xEF\xBF\xBD."},
        {"last allowed \xEF\xBF\xBD \xF4\x8F\xBF\xBF",
         "last allowed \xEF\xBF\xBD \xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xml_text(c.text), c.xml) << c.text;
    }
}

// A picture of a narrowband signal whose three laws are one, 2 % ties, a long name and a long
// line on the tails, and empty bins above 3 sigma.
DensityPicture crowded_picture() {
    DensityPicture p;
    p.data_name =
        "Pr\xC3\xBC"
        "fstand Achse 3 - Messung vom 12. Dezember 2026, Sensor links vorne, "
        "Rohdaten ohne Filter und ohne Kalibrierung.txt";
    p.records = 20000;
    p.peaks = 800;
    p.ties = 17;
    p.alpha = 1.0;
    p.too_few_samples = 139.4;
    p.tails =
        "peaks above 3 sigma: 2465 (sampled law: 2203.6, 95 % range 2112 to 2295); above 4 sigma: "
        "75 (sampled law: 68.2, 95 % range 53 to 85)";
    for (int k = 0; k < BINS; ++k) {
        const auto i = static_cast<std::size_t>(k);
        p.rayleigh[i] = p.rice[i] = p.sampled[i] = rayleigh_bin_average(k);
        p.density[i] = k < 12 ? rayleigh_bin_average(k) : 0.0;
        p.low[i] = k < 12 ? 0.8 * p.density[i] : 0.0;
        p.high[i] = k < 12 ? 1.2 * p.density[i] : 0.02;
    }
    return p;
}

// The text of every <text> element of an SVG document, tags inside it left out.
std::vector<std::string> svg_texts(const std::string& svg) {
    std::vector<std::string> texts;
    for (std::size_t at = svg.find("<text"); at != std::string::npos;
         at = svg.find("<text", at + 1)) {
        const std::size_t end = svg.find("</text>", at);
        std::string inner = svg.substr(svg.find('>', at) + 1, end - svg.find('>', at) - 1);
        for (std::size_t tag = inner.find('<'); tag != std::string::npos; tag = inner.find('<')) {
            inner.erase(tag, inner.find('>', tag) - tag + 1);
        }
        for (const auto& [reference, character] : {std::pair{"&apos;", "'"},
                                                   {"&quot;", "\""},
                                                   {"&lt;", "<"},
                                                   {"&gt;", ">"},
                                                   {"&amp;", "&"}}) {
            for (std::size_t place = inner.find(reference); place != std::string::npos;
                 place = inner.find(reference, place + 1)) {
                inner.replace(place, std::strlen(reference), character);
            }
        }
        texts.push_back(inner);
    }
    return texts;
}

TEST(DensityPicture, TextFitsEmptyBinsHaveNoCapsAndTheLegendSaysWhatTheLinesHide) {
    const DensityPicture crowded = crowded_picture();
    const std::string svg = density_svg(crowded);
    const std::vector<std::string> texts = svg_texts(svg);
    const auto has = [&texts](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    // The long name is shortened in the middle in the title, whole in the document's title.
    const std::string& title = texts[0];
    EXPECT_EQ(title.rfind("Peak density of Pr\xC3\xBC"
                          "fstand Achse 3",
                          0),
              0u)
        << title;
    EXPECT_TRUE(title.ends_with("Kalibrierung.txt")) << title;
    EXPECT_NE(title.find("\xE2\x80\xA6"), std::string::npos) << title;
    EXPECT_LT(title.size(), 16 + crowded.data_name.size() - 20) << title;
    EXPECT_NE(svg.find("<title>Peak density of " + crowded.data_name + "</title>"),
              std::string::npos);
    // The line on the tails breaks after its "; ".
    EXPECT_TRUE(has("peaks above 3 sigma: 2465 (sampled law: 2203.6, 95 % range 2112 to 2295);"));
    EXPECT_TRUE(has("above 4 sigma: 75 (sampled law: 68.2, 95 % range 53 to 85)"));
    // Ties above 1 % of the peaks, and the laws that one line shows.
    EXPECT_TRUE(has("ties: 2.1 % of the peaks equal a neighbour"))
        << ::testing::PrintToString(texts);
    EXPECT_TRUE(has("the three laws coincide"));
    EXPECT_TRUE(has("ranges too narrow: 139 independent samples"));
    // The logarithmic ticks are all powers of ten in one form.
    for (int power = -6; power <= 0; ++power) {
        EXPECT_TRUE(has("10" + std::to_string(power))) << power;
    }
    EXPECT_EQ(svg.find("e+0"), std::string::npos);
    // No cap (a line 8 pixels wide about the bin's centre) over an empty bin, on either panel.
    for (int k = 12; k < BINS; ++k) {
        const double x = 90.0 + bin_centre(k) / 6.5 * 780.0;  // the plot spans 90 to 870
        char cap[64];
        std::snprintf(cap, sizeof cap, "<line x1=\"%.2f\"", x - 4.0);
        EXPECT_EQ(svg.find(cap), std::string::npos) << "bin " << k;
        std::snprintf(cap, sizeof cap, "<line x1=\"%.2f\"", x);
        EXPECT_NE(svg.find(cap), std::string::npos) << "bin " << k << ": its range";
    }

    // Few ties, Rice's law apart, a short name and a short line: none of these notes but the
    // one on the two laws that still coincide.
    DensityPicture plain = crowded;
    plain.data_name = "short.txt";
    plain.ties = 8;
    plain.too_few_samples = std::numeric_limits<double>::quiet_NaN();
    plain.tails = "peaks above 3 sigma: 9";
    for (int k = 0; k < BINS; ++k) {
        plain.rice[static_cast<std::size_t>(k)] = rice_bin_average(k, 0.5);
    }
    const std::vector<std::string> plain_texts = svg_texts(density_svg(plain));
    EXPECT_NE(std::find(plain_texts.begin(), plain_texts.end(), "Peak density of short.txt"),
              plain_texts.end());
    for (const std::string& text : plain_texts) {
        EXPECT_EQ(text.find("ties"), std::string::npos) << text;
        EXPECT_EQ(text.find("three laws"), std::string::npos) << text;
        EXPECT_EQ(text.find("too narrow"), std::string::npos) << text;
    }
    EXPECT_NE(std::find(plain_texts.begin(), plain_texts.end(),
                        "Rayleigh's and the sampled law coincide"),
              plain_texts.end());
}

// ---- The program ----

using morvel::test::Outcome;
namespace fs = std::filesystem;

// Runs peak_law in a fresh folder that holds the given data files.
class PeakLawProgram : public morvel::test::ToolTest {
  protected:
    PeakLawProgram() : ToolTest(PEAK_LAW_PATH) {}

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
};

// The value of a "# NAME = VALUE" header line, or "" if there is none.
std::string header_value(const std::string& out, const std::string& name) {
    std::istringstream lines(out);
    const std::string prefix = "# " + name + " = ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) {
            return line.substr(prefix.size());
        }
    }
    return "";
}

TEST_F(PeakLawProgram, HelpDocumentsTheCountsTheLawsAndTheFormat) {
    EXPECT_EQ(run({"/?"}).out, run({"--help"}).out);
    const Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: peak_law [--density FILE] [--svg FILE] DATA", 0), 0u);
    for (const char* text :
         {"up-crossing", "flat crest", "equal to 0", "# centre rayleigh rice sampled",
          "alpha is then taken as 1", "Phi2(h, h; rho)", "recording's own scatter",
          "independent_samples", "gaussian_kurtosis", "gaussian_crest_factor",
          "Gaussian signals only", "Quantised data", "pipes are refused", "any web browser",
          "Exit status"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
}

TEST_F(PeakLawProgram, BadUsageExitsWithStatusTwoAndSaysWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    write("data.txt", "0 1\n1 -1\n2 1\n");
    fs::create_directory(dir_ / "sub");
    const Case cases[] = {
        {{}, "no data file was given"},
        {{"a.txt", "b.txt"}, "one data file at most, not 2"},
        {{"--colour", "a.txt"}, "unknown option '--colour'"},
        {{""}, "the data file name is empty"},
        {{"a.txt", "--svg"}, "--svg needs a value"},
        {{"--svg=", "a.txt"}, "--svg needs a file name"},
        {{"-s", "a.txt"}, "unknown option '-s'"},
        {{"--density", "", "a.txt"}, "--density needs a file name"},
        {{"--density", "x", "--svg", "x", "a.txt"}, "--density and --svg name the same file"},
        {{"--density", "a", "--svg", "./a", "a.txt"}, "--density and --svg name the same file"},
        {{"--density", "data.txt.out", "--svg", "sub/../data.txt.out", "data.txt"},
         "--density and --svg name the same file"},
        {{"--svg", "./data.txt", "data.txt"},
         "'./data.txt' is the data file data.txt, which writing would destroy"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, "peak_law: " + c.message + "\nTry 'peak_law --help' for the options.\n");
    }
    EXPECT_EQ(morvel::test::read_file(dir_ / "data.txt"), "0 1\n1 -1\n2 1\n");
}

// Data that give no law, or cannot be read twice: a clear message on one line and status 1,
// nothing on standard output, no file written.
TEST_F(PeakLawProgram, DataWithoutALawExitWithStatusOne) {
    struct Case {
        std::string name;
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        // As morvel says it, with what to do.
        {"empty.txt", "", "empty.txt holds no numbers. It is empty"},
        {"header.txt", "time accel\n0 1\n1 -1\n",
         "reading of header.txt stopped at line 1, column 1, where \"time\" is not a number; 0 "
         "records were read. It looks like an export with a header line"},
        {"constant.txt", "0 2\n1 2\n2 2\n3 2\n",
         "constant.txt: every sample is 2 G, a constant signal"},
        {"commas.txt", "0,1\n1,-1\n", "commas.txt: every sample is 0 G, a constant signal"},
        {"rising.txt", "0 1\n1 2\n2 3\n3 4\n", "rising.txt: the signal has no maxima"},
    };
    for (const Case& c : cases) {
        write(c.name, c.content);
        const Outcome r = run({"--density", "d.out", c.name});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err.rfind("peak_law: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "d.out")) << c.name;
    }
    for (const std::string name : {"absent.txt", "."}) {
        const Outcome r = run({name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err.rfind("peak_law: cannot read " + name + ": ", 0), 0u) << r.err;
    }
    // An output that cannot be made: nothing on standard output either.
    for (const char* option : {"--density", "--svg"}) {
        const Outcome r = run({option, "absent/out", EXAMPLES_DIR "/narrowband/narrowband.txt"});
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.out, "") << option;
        EXPECT_EQ(r.err, "peak_law: cannot create absent/out: No such file or directory\n");
    }
    // Standard input and a pipe (a FIFO that nobody writes: opening it must not wait).
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const Outcome fifo = run({"fifo"});
    EXPECT_EQ(fifo.status, 1);
    EXPECT_EQ(fifo.err,
              "peak_law: fifo is a pipe or a terminal, not a file: the data are read "
              "twice, so save them to a file first\n");
    const Outcome dash = run({"-"});
    EXPECT_EQ(dash.status, 1);
    EXPECT_EQ(dash.err,
              "peak_law: '-' would be standard input, which cannot be read twice: give "
              "the name of a file\n");
}

// The numbers of the lines "# NAME = VALUE" and of the table, as peak_law prints them.
struct Printed {
    std::string problem;
    std::vector<std::array<double, 5>> table;  // centre rayleigh rice sampled
};
Printed parse_table(const std::string& out) {
    Printed printed;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line) && line != "# centre rayleigh rice sampled") {
        if (line.rfind("# ", 0) != 0) {
            printed.problem = "not a comment before the table: " + line;
            return printed;
        }
    }
    while (std::getline(lines, line)) {
        std::array<double, 5> row{};
        char rest = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf %lf%c", &row[0], &row[1], &row[2], &row[3],
                        &rest) != 4) {
            printed.problem = "not four numbers: " + line;
            return printed;
        }
        printed.table.push_back(row);
    }
    return printed;
}

// A signal of known counts, long enough to span several read blocks and ending in a lone time
// (one more sample of 0 G, as morvel reads it, and said as morvel says it, with status 3): the
// header and the 26 bins.
TEST_F(PeakLawProgram, WritesTheHeaderAndTheLawsOfTheMeasuredSignal) {
    // Each period -1, 1, 0.5, 1 has one up-crossing and two maxima: alpha = 0.5.
    constexpr int PERIODS = 5000;
    std::string text;
    int t = 0;
    for (int p = 0; p < PERIODS; ++p) {
        for (const char* a : {"-1", "1", "0.5", "1"}) {
            text += std::to_string(t++) + " " + a + "\n";
        }
    }
    text += std::to_string(t) + " -1\n" + std::to_string(t + 1) + "\n";
    ASSERT_GT(text.size(), 2u * 65536u);  // more than two read blocks
    write("data.txt", text);
    const Outcome r = run({"--", "data.txt"});
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err,
              "peak_law: the last record of data.txt has a time but no acceleration; it counts as "
              "0.0 G. If the file was cut short, copy it again; otherwise give that time its "
              "acceleration or delete it.\n");
    EXPECT_EQ(header_value(r.out, "file"), "data.txt");
    EXPECT_EQ(header_value(r.out, "records"), std::to_string(4 * PERIODS + 2));
    // The crests 1, 1 of each period, the troughs -1, and the last -1; 0 is no peak.
    EXPECT_EQ(header_value(r.out, "peaks"), std::to_string(3 * PERIODS));
    EXPECT_EQ(header_value(r.out, "up_crossings"), std::to_string(PERIODS));
    EXPECT_EQ(header_value(r.out, "maxima"), std::to_string(2 * PERIODS));
    EXPECT_EQ(header_value(r.out, "alpha"), "0.500000");
    for (const char* name : {"sigma", "r1", "r2", "skewness", "kurtosis", "crest_factor", "above_3",
                             "expected_above_3", "range_above_4"}) {
        EXPECT_NE(header_value(r.out, name), "") << name;
    }
    EXPECT_EQ(header_value(r.out, "above_3"), "0");

    const Printed printed = parse_table(r.out);
    ASSERT_EQ(printed.problem, "");
    ASSERT_EQ(printed.table.size(), static_cast<std::size_t>(BINS));
    const SampledLaw sampled(Correlations::from_lags(std::stod(header_value(r.out, "r1")),
                                                     std::stod(header_value(r.out, "r2"))));
    for (int k = 0; k < BINS; ++k) {
        const std::array<double, 5>& row = printed.table[static_cast<std::size_t>(k)];
        EXPECT_EQ(row[0], bin_centre(k));
        EXPECT_NEAR(row[1], rayleigh_bin_average(k), 1e-9 * rayleigh_bin_average(k));
        EXPECT_NEAR(row[2], rice_bin_average(k, 0.5), 1e-9 * rice_bin_average(k, 0.5));
        EXPECT_NEAR(row[3], sampled.bin_average(k), 1e-7 * sampled.bin_average(k) + 1e-300);
    }
}

// Noise on an offset far larger than itself (gravity under a small vibration): the running
// sums lose sigma's digits, to nan at 0.01 micro-G on 1 G. peak_law says so with both sigmas
// and ends with status 3, and its figures are those of the same noise without the offset (the
// accelerations minus the offset are exact, so both files hold the same noise); with no offset
// it says nothing.
TEST_F(PeakLawProgram, AnOffsetThatSpoilsTheRunningSumsIsSaidAndMeasuredAway) {
    struct Case {
        double rms;
        double offset;
    };
    for (const Case c : {Case{1e-6, 1.0}, {1e-7, 1.0}, {1e-8, 1.0}, {1e-3, 10.0}}) {
        std::mt19937 random(7);
        std::normal_distribution<double> gauss(0.0, c.rms);
        std::string on_offset;
        std::string without;
        for (int i = 0; i < 80'000; ++i) {
            const double x = c.offset + gauss(random);
            char line[80];
            std::snprintf(line, sizeof line, "%d %.17g\n", i, x);
            on_offset += line;
            std::snprintf(line, sizeof line, "%d %.17g\n", i, x - c.offset);
            without += line;
        }
        write("offset.txt", on_offset);
        write("noise.txt", without);
        const std::string name = std::to_string(c.rms) + " on " + std::to_string(c.offset);
        const Outcome noise = run({"--density", "noise.out", "noise.txt"});
        ASSERT_EQ(noise.status, 0) << name << ": " << noise.err;
        EXPECT_EQ(noise.err, "") << name;
        const Outcome r = run({"--density", "offset.out", "offset.txt"});
        ASSERT_EQ(r.status, 3) << name << ": " << r.err;
        EXPECT_EQ(r.err.rfind("peak_law: offset.txt: sigma from the running sums, as morvel "
                              "computes it, is " +
                                  header_value(r.out, "running_sigma") +
                                  " G, but the deviations of the samples from their mean give " +
                                  header_value(r.out, "sigma") + " G",
                              0),
                  0u)
            << r.err;
        EXPECT_NE(r.err.find("to have morvel's right, subtract the mean from the accelerations "
                             "first\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(header_value(r.out, "sigma"), header_value(r.out, "running_sigma")) << name;
        EXPECT_NEAR(std::stod(header_value(r.out, "sigma")),
                    std::stod(header_value(noise.out, "sigma")), 1e-7 * c.rms)
            << name;
        for (const char* figure : {"peaks", "ties", "up_crossings", "maxima", "alpha", "kurtosis",
                                   "crest_factor", "above_3", "above_4", "range_above_3"}) {
            EXPECT_EQ(header_value(r.out, figure), header_value(noise.out, figure))
                << name << ": " << figure;
        }
        EXPECT_GE(std::stod(header_value(r.out, "crest_factor")), 1.0) << name;
        EXPECT_EQ(morvel::test::read_file(dir_ / "offset.out"),
                  morvel::test::read_file(dir_ / "noise.out"))
            << name;
    }
}

// A sine at 333.3 Hz sampled at 1 kHz: r1 and r2 put rho just below -1, which the sampled
// law takes as -1, with a notice and status 3. r1 and r2 are printed with 17 digits, so the
// sampled law rebuilt from them is the one printed, bin by bin.
TEST_F(PeakLawProgram, RhoTakenIntoItsRangeIsSaidAndCorrelationsKeepTheirDigits) {
    std::string text;
    for (int i = 0; i < 20'000; ++i) {
        text += std::to_string(i) + " " +
                std::to_string(std::sin(2 * std::numbers::pi * 0.3333 * i)) + "\n";
    }
    write("sine.txt", text);
    const Outcome r = run({"sine.txt"});
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err.rfind("peak_law: sine.txt: rho, the correlation of a sample's two "
                          "neighbours given the sample, is estimated as -1.000",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("outside [-1, 1]; the sampled law takes -1."), std::string::npos) << r.err;
    const std::string r1 = header_value(r.out, "r1");
    const std::string r2 = header_value(r.out, "r2");
    for (const std::string& value : {r1, r2}) {
        // Every digit of the double: it reads back to the value that prints as it does.
        char again[40];
        std::snprintf(again, sizeof again, "%.17g", std::stod(value));
        EXPECT_EQ(value, again);
    }
    const Printed printed = parse_table(r.out);
    ASSERT_EQ(printed.problem, "");
    const SampledLaw sampled(Correlations::from_lags(std::stod(r1), std::stod(r2)));
    for (int k = 0; k < BINS; ++k) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.9e", sampled.bin_average(k));
        char seen[32];
        std::snprintf(seen, sizeof seen, "%.9e", printed.table[static_cast<std::size_t>(k)][3]);
        EXPECT_STREQ(seen, expected) << "bin " << k;
    }
}

// morvel run in the test's folder on DATA, its name given on standard input as typed.
Outcome run_morvel(const std::filesystem::path& dir, const std::string& data) {
    struct Morvel : morvel::test::ToolTest {
        Morvel() : ToolTest("/bin/sh") {}
        void TestBody() override {}
        Outcome start(const std::filesystem::path& folder, const std::string& name) {
            dir_ = folder;
            std::ofstream(folder / "name.txt") << name << "\n";
            return run({"-c", "exec \"$0\" < name.txt", MORVEL_PATH});
        }
    } morvel;
    return morvel.start(dir, data);
}

// For files within morvel's capacities the density is morvel.out, byte for byte: the same
// records, sums, mean, sigma and peaks, the same text. Files as users have them: the two
// examples, CR LF line ends, three numbers on a line, a lone time at the end, text that ends
// the reading, plateaus and ties of quantised data, exponents, a name with non-ASCII letters
// (morvel takes a name without blanks).
TEST_F(PeakLawProgram, DensityOfAFileWithinMorvelsCapacitiesIsMorvelsOut) {
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.25, 1.5);
    std::string quantised;
    std::string exponents;
    for (int i = 0; i < 30000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%d %.1f\n", i, std::round(gauss(random) * 4) / 4);
        quantised += line;
        std::snprintf(line, sizeof line, "%.6e\t%.17g\r\n", i * 1e-3, gauss(random) * 1e-3);
        exponents += line;
    }
    struct Case {
        std::string name;
        std::string content;
        // The estimate of r1 from a few samples that alternate can fall below -1: no sampled
        // law, and a note says so.
        bool no_sampled_law = false;
        // morvel says something on what it read (a lone time, text that ends the reading) and
        // ends with status 2.
        bool noticed = false;
    };
    const Case cases[] = {
        {"narrowband.txt", morvel::test::read_file(EXAMPLES_DIR "/narrowband/narrowband.txt")},
        {"broadband.txt", morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt")},
        {"quantised.txt", quantised},
        {"exponents.txt", exponents},
        {"three_a_line.txt", "0 1 1 -2 2\n 3 3 0.5 4 -1\n5 2 6 -3 7 1\n8 0\n"},
        {"lone_time.txt", "0 1\n1 -2\n2 3\n3 -1\n4 2\n5\n", true, true},
        {"Pr\xC3\xBC"
         "fstand-\xC3\xA4.txt",
         "0 1\n1 -2\n2 3\n3 -1\n4 2\n5 0\nend of run\n6 9\n", true, true},
    };
    for (const Case& c : cases) {
        write(c.name, c.content);
        const Outcome morvel = run_morvel(dir_, c.name);
        ASSERT_EQ(morvel.status, c.noticed ? 2 : 0) << c.name << ": " << morvel.err;
        const std::string expected = morvel::test::read_file(dir_ / "morvel.out");
        ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 27) << c.name;
        const Outcome r = run({"--density", "density.out", c.name});
        // Where reading stopped is said in morvel's words, and the status is 3.
        ASSERT_EQ(r.status, c.noticed ? 3 : 0) << c.name << ": " << r.err;
        const std::string morvel_prefix = "morvel: ";
        ASSERT_EQ(morvel.err.rfind(morvel_prefix, 0), c.noticed ? 0u : std::string::npos)
            << morvel.err;
        // A recording too short for its ranges says so in its last line, after the notices.
        const std::string independent = header_value(r.out, "independent_samples");
        const bool short_one = independent == "nan" || std::stod(independent) < 2000.0;
        std::size_t last = r.err.size();
        if (short_one) {
            ASSERT_GE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            last = r.err.size() < 2 ? 0 : r.err.rfind('\n', r.err.size() - 2) + 1;
            EXPECT_EQ(r.err.find("peak_law: " + c.name + ": the recording holds ", last), last)
                << r.err;
            EXPECT_NE(r.err.find("its 95 % ranges need", last), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.err.substr(0, last),
                  (c.noticed ? "peak_law: " + morvel.err.substr(morvel_prefix.size()) : "") +
                      (c.no_sampled_law ? "peak_law: " + c.name +
                                              ": r1 is -1.1600000000000001, for which the "
                                              "sampled law does not exist: its figures are nan\n"
                                        : ""))
            << c.name;
        EXPECT_EQ(morvel::test::read_file(dir_ / "density.out"), expected) << c.name;
        if (c.no_sampled_law) {
            EXPECT_EQ(header_value(r.out, "expected_above_3"), "nan") << c.name;
            EXPECT_EQ(header_value(r.out, "range_above_3"), "nan nan") << c.name;
            EXPECT_NE(r.out.find("0.125 1.230670621e-01 1.230670621e-01 nan\n"), std::string::npos)
                << r.out;
        }
        // The report's peak count and counts above 3 and 4 sigma are peak_law's too.
        for (const auto& [label, name] : {std::pair{"Total peaks = ", "peaks"},
                                          {"number of peaks > 3 sigma = ", "above_3"},
                                          {"number of peaks > 4 sigma = ", "above_4"}}) {
            const std::size_t at = morvel.out.find(label);
            ASSERT_NE(at, std::string::npos) << label << morvel.out;
            const std::size_t from = at + std::strlen(label);
            EXPECT_EQ(morvel.out.substr(from, morvel.out.find(' ', from) - from),
                      header_value(r.out, name))
                << c.name << " " << name;
        }
    }
}

// Past both of morvel's capacities the whole recording is read: 2,400,000 records holding
// 1,800,000 peaks. Each period -1, 1, 0.5, 1 (mean 0.375) has the crests 0.625, 0.625 and the
// trough -1.375 (0.125 is no peak); the first and the last sample are none.
TEST_F(PeakLawProgram, WholeRecordingPastBothCapacities) {
    constexpr std::int64_t PERIODS = 600'000;
    {
        std::ofstream data(dir_ / "long.txt", std::ios::binary);
        std::string block;
        for (std::int64_t p = 0; p < PERIODS; ++p) {
            block += "0 -1\n0 1\n0 0.5\n0 1\n";
            if (block.size() > 60000) {
                data << block;
                block.clear();
            }
        }
        data << block;
    }
    const Outcome r = run({"--density", "long.out", "long.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "peak_law: long.txt holds 2400000 records and 1799998 peaks, more records "
              "than morvel reads (2000000) and more peaks than morvel keeps (50000): these "
              "figures are of the whole recording\n");
    EXPECT_EQ(header_value(r.out, "records"), "2400000");
    EXPECT_EQ(header_value(r.out, "peaks"), std::to_string(3 * PERIODS - 2));
    EXPECT_EQ(header_value(r.out, "up_crossings"), std::to_string(PERIODS));
    EXPECT_EQ(header_value(r.out, "maxima"), std::to_string(2 * PERIODS - 1));

    // The density of those peaks: sigma from the sums as morvel forms them.
    double sum = 0.0;
    double squares = 0.0;
    for (std::int64_t p = 0; p < PERIODS; ++p) {
        for (const double a : {-1.0, 1.0, 0.5, 1.0}) {
            sum += a;
            squares += a * a;
        }
    }
    const double n = 4.0 * PERIODS;
    const double mean = sum / n;
    const double sigma = std::sqrt(squares / n - mean * mean);
    morvel::BinCounts bins{};
    bins[static_cast<std::size_t>(morvel::density_bin(std::fabs(1.0 - mean) / sigma))] +=
        2 * PERIODS - 1;
    bins[static_cast<std::size_t>(morvel::density_bin(std::fabs(-1.0 - mean) / sigma))] +=
        PERIODS - 1;
    EXPECT_EQ(morvel::test::read_file(dir_ / "long.out"),
              density_text(density_rows(bins, 3 * PERIODS - 2)));
}

// The picture: well-formed XML, drawn without error by a real renderer, the data file named in
// its title (escaped), the counts and the figures in its legend.
TEST_F(PeakLawProgram, DrawsAWellFormedSvg) {
    for (const char* tool : {"xmllint", "rsvg-convert"}) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << tool << " is not installed (Debian: libxml2-utils, librsvg2-bin)";
        }
    }
    const std::string name = "a&b <\xC3\xBC>.txt";
    write(name, morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt"));
    const Outcome r = run({"--svg=p.svg", name});  // --name=value, as every tool takes it
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = morvel::test::read_file(dir_ / "p.svg");
    for (const std::string& text :
         {std::string("Peak density of a&amp;b &lt;\xC3\xBC&gt;.txt"),
          std::string("20000 records, 11665 peaks"), std::string("Rice, alpha = 0.743"),
          std::string("sampled Gaussian, r1 = -0.00744, r2 = 0.00555"),
          std::string("kurtosis = 3.10"), std::string("logarithmic density"),
          std::string("peaks above 3 sigma: 68 (sampled law: 53.7, 95 % range 37 to 71);"),
          std::string("above 4 sigma: 1 (sampled law: 1.3, 95 % range 0 to 4)")}) {
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
    const std::string folder = dir_.string();
    EXPECT_EQ(std::system(("xmllint --noout '" + folder + "/p.svg'").c_str()), 0);
    EXPECT_EQ(
        std::system(("rsvg-convert -o '" + folder + "/p.png' '" + folder + "/p.svg'").c_str()), 0);
    const std::string png = morvel::test::read_file(dir_ / "p.png");
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// A malformed acceleration counts as 0.0 G, as morvel reads it: the figures of the file with 0
// there, said as morvel says it, with status 3.
TEST_F(PeakLawProgram, AnAccelerationCountedAsZeroIsNamed) {
    // The broadband example with the acceleration of its second line as "0", then as "-".
    const std::string example = morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt");
    const std::size_t line_2 = example.find('\n') + 1;
    const std::size_t blank = example.find(' ', line_2);
    const std::size_t end = example.find('\n', line_2);
    const std::string before = example.substr(0, blank + 1);
    const std::string after = example.substr(end);
    write("data.txt", before + "0" + after);
    const Outcome plain = run({"data.txt"});
    write("data.txt", before + "-" + after);
    const Outcome r = run({"data.txt"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "peak_law: the acceleration at line 2, column " + std::to_string(blank - line_2 + 2) +
                  " of data.txt, \"-\", is not a number; it counted as 0.0 G and reading went "
                  "on, so the figures include that 0.0. The number there is malformed or cut "
                  "short; correct it, or if the file was cut short in copying, copy it again.\n" +
                  plain.err);
    EXPECT_EQ(r.out, plain.out);
}

// ---- One file read once as it was, and outputs whole or as they were ----

// A file rewritten while peak_law pauses between its passes (at the FIFO that
// PEAK_LAW_TEST_GATE names, which the test holds): with as many records, or cut or grown, the
// figures are refused; left alone, they are those of a run without the pause.
TEST_F(PeakLawProgram, AFileWrittenBetweenThePassesGivesNoFigures) {
    const std::string narrow = morvel::test::read_file(EXAMPLES_DIR "/narrowband/narrowband.txt");
    const std::string broad = morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt");
    ASSERT_EQ(std::count(narrow.begin(), narrow.end(), '\n'),
              std::count(broad.begin(), broad.end(), '\n'));
    write("data.txt", narrow);
    const Outcome plain = run({"data.txt"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const struct {
        const char* what;
        std::string rewritten;  // what the file holds from between the passes on
        bool time_set_back;     // its time of writing set back to the old one
        bool refused;
    } cases[] = {
        {"left alone", narrow, false, false},
        {"as many records of another signal", broad, false, true},
        // The same size and time: the sums alone tell.
        {"one digit changed, the time set back",
         [&] {
             // The last digit of an acceleration halfway (a time's digits count for nothing).
             std::string text = narrow;
             const std::size_t digit = text.find('\n', text.size() / 2) - 1;
             text[digit] = text[digit] == '9' ? '8' : static_cast<char>(text[digit] + 1);
             return text;
         }(),
         true, true},
        {"grown by a record", narrow + "20000 0.5\n", false, true},
        {"cut by half", narrow.substr(0, narrow.size() / 2), false, true},
    };
    const fs::path gate = dir_ / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("data.txt", narrow);
        write("d.out", "earlier\n");
        const pid_t pid = start(PEAK_LAW_PATH, {"--density", "d.out", "data.txt"}, dir_,
                                [&] { ::setenv("PEAK_LAW_TEST_GATE", gate.c_str(), 1); });
        // Opening the gate for writing waits for peak_law, which opens it after pass 1.
        const int held = ::open(gate.c_str(), O_WRONLY);
        ASSERT_GE(held, 0);
        if (c.rewritten != narrow) {
            struct stat before {};
            ASSERT_EQ(::stat((dir_ / "data.txt").c_str(), &before), 0);
            // In place, as an editor without atomic saves or a logger writes it.
            std::ofstream(dir_ / "data.txt", std::ios::binary) << c.rewritten;
            if (c.time_set_back) {
                const timespec times[2] = {before.st_atim, before.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "data.txt").c_str(), times, 0), 0);
            }
        }
        ::close(held);  // pass 2 begins
        const Outcome r = finish(pid);
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err,
                      "peak_law: data.txt was written by another program while it was read, so "
                      "its two readings differ; no figures are given: run peak_law again once "
                      "the file is complete\n");
            EXPECT_EQ(morvel::test::read_file(dir_ / "d.out"), "earlier\n");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, plain.out);
        }
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) {
            ++files;
        }
        EXPECT_EQ(files, 5u) << "gate, data.txt, d.out, stdout, stderr";
    }
}

// A file cut short as pass 2 begins: whether the cut lands before a view is made, under a view
// (SIGBUS, for a mapped view), or after the pass, the run ends with a message and status 1,
// never by a signal, and no output is written.
TEST_F(PeakLawProgram, AFileCutShortWhileItIsReadGivesAMessageNotASignal) {
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) {
        text += std::to_string(i) + " " +
                (i % 3 == 0   ? "1.25"
                 : i % 3 == 1 ? "-0.5"
                              : "0.75") +
                "\n";
    }
    const fs::path gate = dir_ / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    for (int round = 0; round < 3; ++round) {
        write("data.txt", text);
        const pid_t pid = start(PEAK_LAW_PATH, {"--svg", "p.svg", "data.txt"}, dir_,
                                [&] { ::setenv("PEAK_LAW_TEST_GATE", gate.c_str(), 1); });
        const int held = ::open(gate.c_str(), O_WRONLY);
        ASSERT_GE(held, 0);
        ::close(held);  // pass 2 begins
        ASSERT_EQ(::truncate((dir_ / "data.txt").c_str(), static_cast<off_t>(text.size() / 3)), 0);
        const Outcome r = finish(pid);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.err ==
                        "peak_law: data.txt was cut short by another program while it was read; "
                        "no figures are given: run peak_law again once the file is complete\n" ||
                    r.err ==
                        "peak_law: data.txt was written by another program while it was read, so "
                        "its two readings differ; no figures are given: run peak_law again once "
                        "the file is complete\n")
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir_ / "p.svg"));
    }
}

// The outputs under a file-size limit in the child: each earlier file stays as it was and no
// part is left beside it; the names in the report have their control characters escaped.
TEST_F(PeakLawProgram, OutputsAreWholeOrAsTheyWere) {
    write("data.txt", morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt"));
    write("d.out", "earlier density\n");
    write("p.svg", "earlier picture\n");
    const Outcome r =
        finish(start(PEAK_LAW_PATH, {"--density", "d.out", "--svg", "p.svg", "data.txt"}, dir_, [] {
            const rlimit limit{2048, 2048};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "peak_law: cannot write p.svg: File too large\n");
    EXPECT_EQ(morvel::test::read_file(dir_ / "d.out"), "earlier density\n");
    EXPECT_EQ(morvel::test::read_file(dir_ / "p.svg"), "earlier picture\n");
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos)
            << entry.path();
    }
    // A name with a line feed and U+FFFF: one "# file =" line, and a picture that is XML.
    const std::string name = "two\nlines \xEF\xBF\xBF.txt";
    write(name, morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt"));
    const Outcome named = run({"--svg", "named.svg", name});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(header_value(named.out, "file"), "two\\x0Alines \xEF\xBF\xBF.txt");
    const std::string svg = morvel::test::read_file(dir_ / "named.svg");
    EXPECT_NE(svg.find("Peak density of two\\x0Alines \xEF\xBF\xBD.txt"), std::string::npos);
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout '" + dir_.string() + "/named.svg'").c_str()), 0);
    }
}

}  // namespace
