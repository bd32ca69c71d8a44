// The signal statistics from the running sums and the samples as read.
#include "analysis/statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/deviations.hpp"
#include "analysis/peaks.hpp"
#include "analysis/sigma_check.hpp"

namespace {

using morvel::SampleStore;
using morvel::SignalStats;

// Statistics of samples given as read (the running sums are formed as the reader does).
SignalStats statistics_of(const std::vector<double>& samples, SampleStore& store) {
    SignalStats stats;
    for (const double a : samples) {
        store.values[static_cast<std::size_t>(store.count++)] = a;
        stats.sum += a;
        stats.sum_of_squares += a * a;
    }
    morvel::compute_statistics(store, stats);
    return stats;
}

TEST(Statistics, MeanAndPopulationDeviationFromTheSums) {
    auto store = std::make_unique<SampleStore>();
    const SignalStats s = statistics_of({0, 4, 4, 4}, *store);
    EXPECT_EQ(s.mean, 3.0);
    EXPECT_EQ(s.standard_deviation, std::sqrt(3.0));  // 48 / 4 - 3^2
    EXPECT_EQ(s.minimum, -3.0);
    EXPECT_EQ(s.maximum, 1.0);
    EXPECT_EQ(s.highest_sigma, 3.0 / std::sqrt(3.0));  // the minimum is the larger excursion
    EXPECT_EQ((std::vector<double>{store->view().begin(), store->view().end()}),
              (std::vector<double>{-3, 1, 1, 1}));
}

TEST(Statistics, EqualExcursionsTakeTheMaximum) {
    auto store = std::make_unique<SampleStore>();
    const SignalStats s = statistics_of({1, 2, 3, 4}, *store);
    EXPECT_EQ(s.standard_deviation, std::sqrt(1.25));
    EXPECT_EQ(s.minimum, -1.5);
    EXPECT_EQ(s.maximum, 1.5);
    EXPECT_EQ(s.highest_sigma, 1.5 / std::sqrt(1.25));
}

TEST(Statistics, ExtremesStartAtZero) {
    auto store = std::make_unique<SampleStore>();
    const SignalStats s = statistics_of({5, 5, 5, 5}, *store);
    EXPECT_EQ(s.standard_deviation, 0.0);
    EXPECT_EQ(s.minimum, 0.0);
    EXPECT_EQ(s.maximum, 0.0);
    EXPECT_TRUE(std::isnan(s.highest_sigma));  // 0 / 0
}

TEST(Statistics, NoSamplesGiveNotANumber) {
    auto store = std::make_unique<SampleStore>();
    const SignalStats s = statistics_of({}, *store);
    EXPECT_TRUE(std::isnan(s.mean));
    EXPECT_TRUE(std::isnan(s.standard_deviation));
    EXPECT_TRUE(std::isnan(s.highest_sigma));
    EXPECT_EQ(s.minimum, 0.0);
    EXPECT_EQ(s.maximum, 0.0);
}

// For a constant signal the variance from the two sums is off by rounding; the figures
// below were worked out separately in IEEE double arithmetic.
TEST(Statistics, ConstantSignalVarianceDependsOnRounding) {
    auto three = std::make_unique<SampleStore>();
    const SignalStats negative = statistics_of({0.1, 0.1, 0.1}, *three);
    EXPECT_EQ(negative.mean, 0.10000000000000002);
    EXPECT_TRUE(std::isnan(negative.standard_deviation));  // variance -1.7347e-18
    EXPECT_EQ(negative.minimum, -1.3877787807814457e-17);
    EXPECT_EQ(negative.maximum, 0.0);
    EXPECT_TRUE(std::isnan(negative.highest_sigma));

    auto seven = std::make_unique<SampleStore>();
    const SignalStats positive = statistics_of(std::vector<double>(7, 0.1), *seven);
    EXPECT_EQ(positive.standard_deviation, 1.3170890159654386e-09);
    EXPECT_EQ(positive.maximum, 1.3877787807814457e-17);
    EXPECT_EQ(positive.highest_sigma, 1.3877787807814457e-17 / 1.3170890159654386e-09);
}

// Noise on offsets from none to far larger than itself, of 3 to 2,000,000 samples: the sigma
// of the samples lies within the range that the running sums' rounding bound gives, and so
// does the deviations' sigma; the range is narrow (the deviations need no pass) without an
// offset, and wide where the offset costs the running sums their digits. Each offset is a
// power of two or the noise is far smaller, so x - offset is exact and the noise gives the
// samples' sigma.
TEST(Statistics, RunningSigmaRangeHoldsTheSamplesSigma) {
    struct Case {
        double rms;
        double offset;
        int count;
        bool wide;  // the range spans more than 1e-6 of sigma
    };
    const Case cases[] = {{1.0, 0.0, 3, false},          {1.0, 0.0, 2'000'000, false},
                          {1.0, 3.0, 100'000, false},    {1e-3, 8.0, 80'000, true},
                          {1e-6, 1.0, 80'000, true},     {1e-8, 1.0, 80'000, true},
                          {1e-4, -1024.0, 50'000, true}, {2.0, 1.0, 2'000'000, false}};
    std::mt19937 random(17);
    for (const Case& c : cases) {
        std::normal_distribution<double> gauss(0.0, c.rms);
        auto store = std::make_unique<SampleStore>();
        std::vector<double> samples(static_cast<std::size_t>(c.count));
        double noise_sum = 0.0;
        for (double& x : samples) {
            x = c.offset + gauss(random);
            noise_sum += x - c.offset;
        }
        const double noise_mean = noise_sum / c.count;
        double squares = 0.0;
        for (const double x : samples) {
            squares += (x - c.offset - noise_mean) * (x - c.offset - noise_mean);
        }
        const double sigma = std::sqrt(squares / c.count);

        const SignalStats stats = statistics_of(samples, *store);
        const std::string name = std::to_string(c.rms) + " on " + std::to_string(c.offset);
        const morvel::SigmaRange range =
            morvel::running_sigma_range(store->count, stats.mean, stats.sum_of_squares);
        EXPECT_LE(range.low, sigma) << name;
        EXPECT_GE(range.high, sigma) << name;
        const double deviations = morvel::from_deviations(stats.mean, store->view()).sigma;
        EXPECT_NEAR(deviations, sigma, 1e-12 * sigma) << name;
        EXPECT_LE(range.low, deviations) << name;
        EXPECT_GE(range.high, deviations) << name;
        EXPECT_EQ(range.high - range.low > 1e-6 * sigma, c.wide) << name;
    }
}

}  // namespace

namespace {

// The sigma check says exactly when a figure measured in the running sums' sigma differs from
// the same figure in the deviations' sigma: its quick look at the range of sigma never hides a
// difference, and finds none where there is none. Noise of several sizes on offsets, from
// figures that hold to figures lost, with peaks near the bins' edges among tens of thousands.
TEST(SigmaCheck, SaysExactlyWhenAFigureWouldPrintOtherwise) {
    int doubted = 0;
    int alike = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937_64 random(seed);
        const double rms = seed % 3 == 0 ? 1e-4 : seed % 3 == 1 ? 1e-5 : 3e-6;
        const double offset = seed % 4 == 0 ? 0.0 : 1.0;
        std::normal_distribution<double> gauss(0.0, rms);
        std::vector<double> samples(40'000);
        for (double& x : samples) {
            x = offset + gauss(random);
        }
        auto store = std::make_unique<SampleStore>();
        const SignalStats stats = statistics_of(samples, *store);
        auto peaks = std::make_unique<morvel::PeakStore>();
        morvel::extract_peaks(store->view(), *peaks);
        const double highest = morvel::Extremes{stats.minimum, stats.maximum}.highest();
        const double deviations = morvel::from_deviations(stats.mean, store->view()).sigma;
        const bool differs = morvel::figures_in(stats.standard_deviation, highest, peaks->view()) !=
                             morvel::figures_in(deviations, highest, peaks->view());
        const std::optional<morvel::SigmaDoubt> doubt =
            morvel::sigma_in_doubt(*store, stats, *peaks);
        EXPECT_EQ(doubt.has_value(), differs) << seed;
        if (doubt) {
            EXPECT_EQ(doubt->running, stats.standard_deviation);
            EXPECT_EQ(doubt->deviations, deviations);
            EXPECT_FALSE(doubt->constant);
        }
        doubted += differs ? 1 : 0;
        alike += differs ? 0 : 1;
    }
    EXPECT_GT(doubted, 0);
    EXPECT_GT(alike, 0);
}

TEST(SigmaCheck, AConstantSignalIsSaidToBeOne) {
    auto store = std::make_unique<SampleStore>();
    const SignalStats stats = statistics_of(std::vector<double>(1000, 0.1), *store);
    auto peaks = std::make_unique<morvel::PeakStore>();
    morvel::extract_peaks(store->view(), *peaks);
    const std::optional<morvel::SigmaDoubt> doubt = morvel::sigma_in_doubt(*store, stats, *peaks);
    ASSERT_EQ(doubt.has_value(), stats.standard_deviation != 0.0) << stats.standard_deviation;
    if (doubt) {
        EXPECT_TRUE(doubt->constant);
        EXPECT_EQ(doubt->deviations, 0.0);
    }
}

}  // namespace
