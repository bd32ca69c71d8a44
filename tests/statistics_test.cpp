// The signal statistics from the running sums and the samples as read.
#include "statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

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

}  // namespace
