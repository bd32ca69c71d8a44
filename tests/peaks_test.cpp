#include "analysis/peaks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using morvel::PeakStore;

std::vector<double> peaks_of(const std::vector<double>& samples, bool* left_out = nullptr) {
    auto store = std::make_unique<PeakStore>();
    const bool dropped = morvel::extract_peaks(samples, *store);
    if (left_out != nullptr) {
        *left_out = dropped;
    }
    const auto v = store->view();
    return {v.begin(), v.end()};
}

struct PeakCase {
    std::vector<double> samples;
    std::vector<double> peaks;
};

class Peaks : public testing::TestWithParam<PeakCase> {};

TEST_P(Peaks, AreInteriorCrestsAboveAndTroughsBelowZero) {
    EXPECT_EQ(peaks_of(GetParam().samples), GetParam().peaks);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Peaks,
    testing::Values(PeakCase{{}, {}}, PeakCase{{5}, {}}, PeakCase{{1, 5}, {}},
                    PeakCase{{0, 2, 2, 2, 0}, {2, 2, 2}},  // every sample of a flat crest
                    PeakCase{{0, -1, -3, -1, 0}, {3}},     // a trough
                    PeakCase{{0, -1, 0, -1}, {1}},         // the last sample is never a peak
                    PeakCase{{3, 1, 2}, {}},               // nor the first
                    PeakCase{{1, 0, 1}, {}},               // zero is never a peak
                    PeakCase{{-1, 0, -1}, {}}, PeakCase{{0, 0, 0}, {}},
                    PeakCase{{0, 1, -1, 2, -2, 0}, {1, 1, 2, 2}},
                    PeakCase{{0, 0.5, 0.25, 0.5, 0}, {0.5, 0.5}},
                    PeakCase{{-2, -1, -2}, {}},  // a crest below zero is no peak
                    PeakCase{{2, 1, 2}, {}}));   // a trough above zero neither

std::vector<double> alternating(std::size_t n) {
    std::vector<double> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = i % 2 == 0 ? 1.0 : -1.0;
    }
    return a;
}

// `lead` + 1 zeros (no peaks), then `peaks` samples of alternating sign (each a peak), then
// `tail` zeros.
std::vector<double> spaced(std::size_t lead, std::size_t peaks, std::size_t tail) {
    std::vector<double> a(lead + 1, 0.0);
    const std::vector<double> middle = alternating(peaks);
    a.insert(a.end(), middle.begin(), middle.end());
    a.insert(a.end(), tail, 0.0);
    return a;
}

// Peaks are looked for two samples at a time: the store fills on the first or the second of
// a pair, as `lead` says.
TEST(Peaks, StoreKeepsTheFirstPeaksAndSaysWhetherAnyWasLeftOut) {
    const auto max = static_cast<std::size_t>(morvel::MAX_PEAKS);
    for (const std::size_t lead : {0, 1}) {
        bool left_out = true;
        // Exactly MAX_PEAKS peaks: the store fills at the last interior sample.
        EXPECT_EQ(peaks_of(spaced(lead, max, 1), &left_out).size(), max) << lead;
        EXPECT_FALSE(left_out) << lead;

        // The store fills before the end, but no later sample is a peak.
        EXPECT_EQ(peaks_of(spaced(lead, max, 3), &left_out).size(), max) << lead;
        EXPECT_FALSE(left_out) << lead;

        // One peak more than the store holds.
        const std::vector<double> kept = peaks_of(spaced(lead, max + 1, 1), &left_out);
        EXPECT_EQ(kept.size(), max) << lead;
        EXPECT_TRUE(left_out) << lead;
        EXPECT_EQ(kept.back(), 1.0) << lead;
    }
    bool left_out = true;
    EXPECT_EQ(peaks_of(alternating(max + 2), &left_out).size(), max);  // no room to spare
    EXPECT_FALSE(left_out);
}

TEST(Peaks, NormaliseDividesByTheStandardDeviation) {
    auto store = std::make_unique<PeakStore>();
    morvel::extract_peaks(std::vector<double>{0, 2, -4, 3, 0}, *store);
    morvel::normalise_peaks(*store, 2.0);
    EXPECT_EQ((std::vector<double>{store->view().begin(), store->view().end()}),
              (std::vector<double>{1.0, 2.0, 1.5}));

    morvel::normalise_peaks(*store, 0.0);
    EXPECT_TRUE(std::isinf(store->view()[0]));
}

TEST(Peaks, CountAboveIsStrict) {
    auto store = std::make_unique<PeakStore>();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double p : {3.0, 3.0001, 4.0, 2.9, inf, nan}) {
        store->values[static_cast<std::size_t>(store->count++)] = p;
    }
    EXPECT_EQ(morvel::count_above(*store, 3.0), 3);  // 3.0001, 4, inf
    EXPECT_EQ(morvel::count_above(*store, 4.0), 1);  // inf; nan is above nothing
}

// The vector route of the rule against its plain twin, on every combination of values that
// tell its comparisons apart: signs, zeros of both signs, equal neighbours, the largest
// magnitudes and not-a-number.
TEST(PeakRule, PairIsThePlainRuleTwice) {
    const double values[] = {-2.0, -1.0, 0.0, 1.0, 2.0, -0.0, 1e300, -1e300, NAN};
    const std::size_t n = std::size(values);
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) {
            for (std::size_t c = 0; c < n; ++c) {
                for (std::size_t d = 0; d < n; ++d) {
                    const double four[] = {values[a], values[b], values[c], values[d]};
                    const int expected = (morvel::is_peak(four[0], four[1], four[2]) ? 1 : 0) |
                                         (morvel::is_peak(four[1], four[2], four[3]) ? 2 : 0);
                    ASSERT_EQ(morvel::peak_pair(four), expected)
                        << four[0] << ' ' << four[1] << ' ' << four[2] << ' ' << four[3];
                }
            }
        }
    }
}

// The window over a store and the window over a stream find the same peaks, in the same
// order, whatever the length (odd or even: the store is scanned two samples a step) and
// however the stream is cut; quantised values give flat crests and zeros.
TEST(PeakRule, StoreAndStreamFindTheSamePeaks) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> level(-3, 3);
    for (std::size_t n = 0; n < 200; ++n) {
        std::vector<double> a(n);
        for (double& x : a) {
            x = 0.5 * level(random);
        }
        std::vector<std::size_t> from_store;
        morvel::find_peaks(a, [&](std::size_t i) {
            from_store.push_back(i);
            return true;
        });
        std::vector<std::size_t> expected;
        for (std::size_t i = 1; i + 1 < n; ++i) {
            if (morvel::is_peak(a[i - 1], a[i], a[i + 1])) {
                expected.push_back(i);
            }
        }
        EXPECT_EQ(from_store, expected) << n;

        morvel::PeakWindow window;
        std::vector<double> from_stream;
        for (const double x : a) {
            window.take(x, [&](double, double here, double) { from_stream.push_back(here); });
        }
        std::vector<double> heights;
        for (const std::size_t i : expected) {
            heights.push_back(a[i]);
        }
        EXPECT_EQ(from_stream, heights) << n;
    }
}

// The tally that peak_law keeps counts as morvel's store does: above a height strictly, and
// each peak in density_bin's bin.
TEST(PeakRule, TallyCountsAsTheStore) {
    auto store = std::make_unique<PeakStore>();
    morvel::PeakTally tally;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double p : {3.0, 3.0001, 4.0, 4.0000000000000009, 0.25, 0.2500000000000001, 2.9,
                           13.5, 14.0, inf, nan}) {
        store->values[static_cast<std::size_t>(store->count++)] = p;
        tally.add(p);
    }
    EXPECT_EQ(tally.peaks, store->count);
    EXPECT_EQ(tally.above[0], morvel::count_above(*store, 3.0));
    EXPECT_EQ(tally.above[1], morvel::count_above(*store, 4.0));
    EXPECT_EQ(tally.above[0], 6);  // 3.0001, 4, 4 and a hair, 13.5, 14, inf: not 3.0 itself
    morvel::BinCounts bins{};
    for (const double p : store->view()) {
        for (int k = 0; k < morvel::BIN_COUNT; ++k) {
            bins[static_cast<std::size_t>(k)] +=
                p > k * morvel::BIN_WIDTH && p <= (k + 1) * morvel::BIN_WIDTH ? 1 : 0;
        }
    }
    EXPECT_EQ(tally.bins, bins);
}

TEST(PeakRule, ExtremesStartAtZeroAndCombineAsOneRun) {
    const std::vector<double> a = {0.5, -0.0, 2.0, -3.0, 1.0, -1.0, 2.0};
    morvel::Extremes whole;
    for (const double x : a) {
        whole.add(x);
    }
    EXPECT_EQ(whole.minimum, -3.0);
    EXPECT_EQ(whole.maximum, 2.0);
    EXPECT_EQ(whole.highest(), 3.0);
    for (std::size_t cut = 0; cut <= a.size(); ++cut) {
        morvel::Extremes first;
        morvel::Extremes second;
        for (std::size_t i = 0; i < a.size(); ++i) {
            (i < cut ? first : second).add(a[i]);
        }
        first.add(second);
        EXPECT_EQ(first.minimum, whole.minimum) << cut;
        EXPECT_EQ(first.maximum, whole.maximum) << cut;
    }
    morvel::Extremes positive;  // all samples above 0: the minimum stays 0
    positive.add(1.0);
    EXPECT_EQ(positive.minimum, 0.0);
    EXPECT_EQ(positive.highest(), 1.0);
}

}  // namespace
