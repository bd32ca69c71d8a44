// Tests of the law library: the peak laws, the counts behind the irregularity factor, the two
// passes over a whole recording and the picture. They run on every platform.
#include <gtest/gtest.h>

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

#include "analysis/density.hpp"
#include "analysis/peaks.hpp"
#include "analysis/statistics.hpp"
#include "analysis/stores.hpp"
#include "front/density_file.hpp"
#include "law/density_svg.hpp"
#include "law/rayleigh_rice.hpp"
#include "law/recording_figures.hpp"
#include "law/sampled_law.hpp"
#include "law/whole_recording.hpp"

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
    double lag1;
    double lag2;
};
constexpr Lags LAGS[] = {{0, 0},      {0.5, 0.1},      {-0.3, 0.2},       {0.9, 0.7},
                         {0.3, -0.4}, {0.992, 0.9685}, {0.99995, 0.99981}};

// The quadrature of the crest density against the closed form of a trivariate orthant
// probability, and the bins with what lies beyond them against the whole law.
TEST(SampledLaw, CrestsAboveZeroAgreeWithTheOrthantProbability) {
    for (const Lags& lags : LAGS) {
        const SampledLaw law(Correlations::from_lags(lags.lag1, lags.lag2));
        const double closed = crests_above_zero_closed_form(lags.lag1, lags.lag2);
        EXPECT_NEAR(law.crests_above_zero(), closed, 1e-10 * closed)
            << lags.lag1 << " " << lags.lag2;
        double written = 0.0;
        for (int k = 0; k < BINS; ++k) {
            written += law.bin_average(k) * BIN_WIDTH;
        }
        EXPECT_NEAR(written + law.peaks_above(6.5), 1.0, 1e-11) << lags.lag1 << " " << lags.lag2;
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
// 1 - lag1 = 1 - exp(-delta^2/2) and 1 + rho = 1 - exp(-delta^2). As the sampling gets fine the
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
            const Correlations c =
                Correlations::from_differences(variance, 2 * variance * (1 - lags.lag1),
                                               variance * (6 - 8 * lags.lag1 + 2 * lags.lag2));
            EXPECT_NEAR(c.lag1(), lags.lag1, 1e-14) << lags.lag1;
            EXPECT_NEAR(c.lag2(), lags.lag2, 1e-12) << lags.lag2;
            const Correlations direct = Correlations::from_lags(lags.lag1, lags.lag2);
            EXPECT_NEAR(c.one_plus_rho, direct.one_plus_rho, 1e-9 * direct.one_plus_rho + 1e-15);
            EXPECT_TRUE(c.has_law());
        }
    }
    struct Case {
        Correlations c;
        bool has_law;
    };
    const Case cases[] = {
        {{0.0, 1.0}, false},           // lag1 = 1: a constant
        {{2.0, 1.0}, false},           // lag1 = -1: alternating
        {{1.0, std::nan("")}, false},  // no second difference
        {{1e-6, 0.0}, true},          {{1.0, 2.0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.c.has_law(), c.has_law) << c.c.one_minus_lag1 << " " << c.c.one_plus_rho;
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

// A count whose peaks come in clusters (dispersion d: its variance d times the binomial
// one) has a range that contains the binomial range of independent peaks, whose lower end
// falls as d grows and, where clusters are not rare (a mean of 5 or more), whose upper end
// rises: a range scaled back from fewer draws ended below the binomial one (0 clusters above
// is still 0 peaks) and jumped with d. (Where clusters are rare, the upper end may fall as
// they grow rarer and larger: no cluster at all becomes likelier.)
TEST(SampledLaw, ClusteredCountRangesContainTheIndependentOnesAndWidenWithTheDispersion) {
    struct Case {
        std::int64_t trials;
        double p;
    };
    const Case cases[] = {{1333, 1e-4},      {796, 0.011}, {8000, 0.0111}, {50000, 0.0111},
                          {11665, 0.004606}, {400, 0.3},   {100, 0.5}};
    for (const Case& c : cases) {
        const CountRange independent = binomial_range(c.trials, c.p);
        CountRange before = independent;
        for (const double d : {1.0, 1.01, 1.5, 2.0, 3.7, 5.0, 10.0, 27.0, 30.0, 100.0}) {
            const CountRange range = clustered_count_range(c.trials, c.p, d);
            const std::string what =
                std::to_string(c.trials) + " " + std::to_string(c.p) + " " + std::to_string(d);
            EXPECT_LE(range.low, independent.low) << what;
            EXPECT_GE(range.high, independent.high) << what;
            EXPECT_GE(range.low, 0) << what;
            EXPECT_LE(range.high, c.trials) << what;
            EXPECT_LE(range.low, before.low) << what;
            if (static_cast<double>(c.trials) * c.p >= 5.0) {
                EXPECT_GE(range.high, before.high) << what;
            }
            before = range;
        }
    }
    // A variance a hair above the Poisson one (a negative binomial law of 1e19 successes)
    // ends where Poisson's does, just above the binomial range.
    const CountRange hair = clustered_count_range(1000000, 0.01, 1.0 / 0.99 * (1.0 + 1e-15));
    EXPECT_LE(hair.high, binomial_range(1000000, 0.01).high + 5);
    // Dispersion 1 is the binomial range itself.
    EXPECT_EQ(clustered_count_range(50000, 0.0111, 1.0).low, 510);
    EXPECT_EQ(clustered_count_range(50000, 0.0111, 1.0).high, 601);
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
        EXPECT_EQ(shape.extremes.minimum, stats.minimum) << name;
        EXPECT_EQ(shape.extremes.maximum, stats.maximum) << name;
        ASSERT_EQ(shape.peaks, peaks.count) << name;
        EXPECT_EQ(density_text(density_rows(shape.bins, shape.peaks)),
                  density_text(density_rows(peaks.view())))
            << name;
        EXPECT_EQ(shape.above[0], morvel::count_above(peaks, 3.0)) << name;
        EXPECT_EQ(shape.above[1], morvel::count_above(peaks, 4.0)) << name;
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
    // A sine (incommensurate with the sampling): lag1 = cos w, lag2 = cos 2w and rho = -1 exactly,
    // kurtosis 1.5, skewness 0, crest factor sqrt(2).
    constexpr std::size_t N = 200'000;
    for (const double w : {0.05, 0.7, 2.0}) {
        std::vector<double> sine(N);
        for (std::size_t i = 0; i < N; ++i) {
            sine[i] = 3.0 + std::sin(w * static_cast<double>(i) + 0.3);
        }
        const Passes passes = run_passes(sine, {4096, 333});
        const Correlations c = passes.shape.correlations();
        EXPECT_NEAR(c.one_minus_lag1, 1 - std::cos(w), 1e-4 * (1 - std::cos(w))) << w;
        EXPECT_NEAR(c.lag2(), std::cos(2 * w), 1e-4) << w;
        EXPECT_NEAR(c.one_plus_rho, 0.0, 1e-4) << w;
        EXPECT_NEAR(passes.shape.kurtosis(), 1.5, 1e-3) << w;
        EXPECT_NEAR(passes.shape.skewness(), 0.0, 1e-3) << w;
        EXPECT_NEAR(passes.shape.crest_factor(passes.sums.sigma()), std::sqrt(2.0), 1e-3) << w;
    }
    // A Gaussian autoregression x[i] = phi x[i-1] + e: lag1 = phi, lag2 = phi^2, kurtosis 3.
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
        EXPECT_NEAR(c.lag1(), phi, 0.012) << phi;
        EXPECT_NEAR(c.lag2(), phi * phi, 0.025) << phi;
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

// A recording whose blocks cannot show how its figures vary has no 95 % ranges, and says
// why: too few records, blocks of too few cycles, too few independent samples, or an
// envelope that outlasts a block (neighbouring blocks' variances moving together). White
// noise of the same length has every range.
TEST(RecordingFigures, NoRangesWhereTheBlocksCannotShowTheScatter) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal;
    const auto signal = [&](std::size_t records, auto shape) {
        std::vector<double> samples(records);
        for (std::size_t i = 0; i < records; ++i) {
            const double phase = static_cast<double>(i) / static_cast<double>(records);
            samples[i] = shape(i, phase, normal(random));
        }
        return samples;
    };
    const double tau = 2.0 * std::numbers::pi;
    struct Case {
        const char* name;
        std::vector<double> samples;
        RangeLack lack;
        const char* said;  // in the notice
    };
    const Case cases[] = {
        {"white", signal(20000, [](std::size_t, double, double z) { return z; }), RangeLack::none,
         ""},
        {"ten records", signal(10, [](std::size_t, double, double z) { return z; }),
         RangeLack::few_records, "fewer records than the 20 blocks"},
        // 50 samples a cycle: 2 cycles a block.
        {"sine of 40 cycles",
         signal(2000,
                [&](std::size_t i, double, double z) {
                    return std::sin(tau * static_cast<double>(i) / 50.0) + 0.1 * z;
                }),
         RangeLack::short_blocks, "cycles of the signal (zero up-crossings), fewer than the 10"},
        // The variance swings by a factor of 30 along the recording.
        {"white under a swell",
         signal(20000,
                [&](std::size_t, double x, double z) { return (1.1 + std::sin(tau * x)) * z; }),
         RangeLack::few_independent_samples, "independent samples (from how its sigma varies"},
        // The variance swings by 40 % once along the recording: n' is large, but neighbouring
        // blocks are alike.
        {"white under a slow swell",
         signal(20000, [&](std::size_t, double x,
                           double z) { return (1.0 + 0.2 * std::sin(tau * x)) * z; }),
         RangeLack::slow_envelope, "vary together (correlation 0."},
    };
    for (const Case& c : cases) {
        const Passes passes = run_passes(c.samples, {4096});
        const RecordingFigures f = recording_figures(
            passes.sums.sigma(), {passes.sums.mean(), passes.sums.sigma()}, passes.shape);
        ASSERT_EQ(f.range_lack(), c.lack)
            << c.name << ": independent samples " << f.independent_samples << ", neighbours "
            << f.neighbour_correlation;
        const std::optional<std::string> notice = no_ranges_notice(f, "data.txt");
        const std::vector<double> ends = {f.gaussian_kurtosis.low,
                                          f.gaussian_kurtosis.high,
                                          f.gaussian_crest_factor.low,
                                          f.gaussian_crest_factor.high,
                                          f.bins[0].low,
                                          f.bins[25].high};
        if (c.lack == RangeLack::none) {
            EXPECT_FALSE(notice.has_value()) << *notice;
            EXPECT_TRUE(f.tails[0].has_range && f.tails[1].has_range) << c.name;
            for (const double end : ends) {
                EXPECT_TRUE(std::isfinite(end)) << c.name;
            }
            continue;
        }
        ASSERT_TRUE(notice.has_value()) << c.name;
        EXPECT_EQ(notice->rfind("data.txt: ", 0), 0u) << *notice;
        EXPECT_NE(notice->find(c.said), std::string::npos) << *notice;
        EXPECT_NE(notice->find("So there are no 95 % ranges"), std::string::npos) << *notice;
        EXPECT_FALSE(f.tails[0].has_range || f.tails[1].has_range) << c.name;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            EXPECT_TRUE(std::isnan(ends[i])) << c.name << " " << i;
        }
        const DensityPicture picture = density_picture(f, "data.txt");
        EXPECT_NE(picture.tails.find("no 95 % range)"), std::string::npos) << picture.tails;
        EXPECT_FALSE(picture.no_ranges.empty()) << c.name;
        // The legend gives the reason whole, not cut in the middle to fit.
        EXPECT_NE(density_svg(picture).find(">" + xml_text("no 95 % ranges: " + picture.no_ranges) +
                                            "</text>"),
                  std::string::npos)
            << picture.no_ranges;
    }
}

// The reason is said with the figure as it falls short: just below a limit, the figure is
// not rounded up to it.
TEST(RecordingFigures, NoRangesNamesTheFigureBelowItsLimit) {
    RecordingFigures f;
    f.records = 20000;
    f.peaks = 10000;
    f.crossings = {5000, 10000};
    f.independent_samples = 49.6;
    ASSERT_EQ(f.range_lack(), RangeLack::few_independent_samples);
    const std::optional<std::string> notice = no_ranges_notice(f, "data.txt");
    ASSERT_TRUE(notice.has_value());
    EXPECT_NE(notice->find("worth 49 independent samples"), std::string::npos) << *notice;
    EXPECT_EQ(density_picture(f, "data.txt").no_ranges, "49 independent samples (< 50)");
    f.independent_samples = 1000.0;
    f.crossings.up_crossings = 199;
    ASSERT_EQ(f.range_lack(), RangeLack::short_blocks);
    EXPECT_EQ(density_picture(f, "data.txt").no_ranges, "blocks of 9.9 cycles, 10 needed");
}

// Accelerations so large or so small that their third and fourth powers leave the doubles
// (1e80 G: a^4 overflows; 1e-80 G: it underflows to nothing) give nan for the skewness and
// the kurtosis and their range, with a notice, and every other figure as at 1 G.
TEST(RecordingFigures, MomentsOutOfTheDoublesAreNanWithANotice) {
    std::mt19937_64 random(11);
    std::normal_distribution<double> normal;
    std::vector<double> unit(50000);
    for (double& x : unit) {
        x = normal(random);
    }
    const auto figures = [](const std::vector<double>& samples) {
        const Passes passes = run_passes(samples, {4096});
        return recording_figures(passes.sums.sigma(), {passes.sums.mean(), passes.sums.sigma()},
                                 passes.shape);
    };
    const RecordingFigures at_one = figures(unit);
    ASSERT_FALSE(at_one.moments_lost);
    ASSERT_TRUE(std::isfinite(at_one.kurtosis) && std::isfinite(at_one.gaussian_kurtosis.low));
    for (const double scale : {1e80, 1e-80}) {
        std::vector<double> scaled = unit;
        for (double& x : scaled) {
            x *= scale;
        }
        const RecordingFigures f = figures(scaled);
        EXPECT_TRUE(f.moments_lost) << scale;
        EXPECT_TRUE(std::isnan(f.kurtosis) && std::isnan(f.skewness)) << scale;
        EXPECT_TRUE(std::isnan(f.gaussian_kurtosis.low) && std::isnan(f.gaussian_kurtosis.high));
        EXPECT_EQ(f.peaks, at_one.peaks) << scale;
        EXPECT_EQ(f.tails[0].seen, at_one.tails[0].seen) << scale;
        EXPECT_TRUE(std::isfinite(f.gaussian_crest_factor.low)) << scale;
        const std::vector<std::string> notices = figure_notices(f, "big.txt");
        ASSERT_EQ(notices.size(), 1u) << scale;
        EXPECT_NE(notices[0].find("the skewness and the kurtosis (and its range) are nan"),
                  std::string::npos)
            << notices[0];
        EXPECT_NE(notices[0].find("to_pairs --scale"), std::string::npos) << notices[0];
    }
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
// line on the tails, empty bins above 3 sigma, and no Gaussian ranges of the kurtosis and the
// crest factor.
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
    p.no_ranges = "its envelope outlasts a block";
    p.kurtosis = 2.5;
    p.crest_factor = 3.25;
    p.gaussian_kurtosis = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::quiet_NaN()};
    p.gaussian_crest_factor = p.gaussian_kurtosis;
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
    EXPECT_TRUE(has("no 95 % ranges: its envelope outlasts a block"));
    EXPECT_TRUE(has("data"));
    EXPECT_FALSE(has("data, with each bin's 95 % range"));
    // A figure without its Gaussian range stands alone, with no "nan to nan".
    const auto starting = [&texts](const std::string& start) {
        return *std::find_if(texts.begin(), texts.end(),
                             [&start](const std::string& text) { return text.starts_with(start); });
    };
    EXPECT_EQ(starting("kurtosis = ").find("Gaussian"), std::string::npos) << starting("kurtosis");
    EXPECT_EQ(starting("crest factor = ").find("Gaussian"), std::string::npos);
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
    plain.no_ranges.clear();
    plain.gaussian_kurtosis = {2.75, 3.25};
    plain.gaussian_crest_factor = {3.5, 4.5};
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
        EXPECT_EQ(text.find("no 95 % ranges"), std::string::npos) << text;
    }
    EXPECT_NE(std::find(plain_texts.begin(), plain_texts.end(), "data, with each bin's 95 % range"),
              plain_texts.end());
    for (const std::string start : {"kurtosis = ", "crest factor = "}) {
        const auto note =
            std::find_if(plain_texts.begin(), plain_texts.end(),
                         [&start](const std::string& t) { return t.starts_with(start); });
        ASSERT_NE(note, plain_texts.end()) << start;
        EXPECT_NE(note->find("(Gaussian: "), std::string::npos) << *note;
    }
    EXPECT_NE(std::find(plain_texts.begin(), plain_texts.end(),
                        "Rayleigh's and the sampled law coincide"),
              plain_texts.end());
}

}  // namespace
