// The probability density of peak heights, bin by bin, as the density file shows it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace morvel {

inline constexpr double BIN_WIDTH = 0.25;
// Bins per sigma, 1 / BIN_WIDTH: exact, so that multiplying by it is dividing by BIN_WIDTH.
inline constexpr double BINS_PER_SIGMA = 1.0 / BIN_WIDTH;
static_assert(BINS_PER_SIGMA * BIN_WIDTH == 1.0);
inline constexpr double CENTRE_LIMIT = 6.5;
inline constexpr int BIN_COUNT = 54;  // bins (k*0.25, (k+1)*0.25] for k = 0..53, up to 13.5
// The bins written, those whose centre is at most CENTRE_LIMIT: centres 0.125 .. 6.375.
inline constexpr int WRITTEN_BINS = 26;
static_assert((WRITTEN_BINS - 0.5) * BIN_WIDTH <= CENTRE_LIMIT &&
              (WRITTEN_BINS + 0.5) * BIN_WIDTH > CENTRE_LIMIT);

// One line of the density file: a bin's centre and its density.
struct DensityRow {
    double centre;
    double density;
};

// The bin of a peak p (in sigma): k for k/4 < p <= (k+1)/4, k < BIN_COUNT; -1 for a peak in
// no bin (at most 0, above 13.5, or not-a-number). Scaling by BINS_PER_SIGMA (4) is exact, so
// ceil(4p) - 1 finds the same bin as comparing p with every edge k * 0.25, in one step.
inline int density_bin(double p) noexcept {
    if (p > 0.0 && p <= BIN_COUNT * BIN_WIDTH) {
        return static_cast<int>(std::ceil(p * BINS_PER_SIGMA)) - 1;
    }
    return -1;
}

// How many peaks each bin holds.
using BinCounts = std::array<std::int64_t, BIN_COUNT>;

// The rows of the density file for the bin counts of `peaks` peaks, one for every bin whose
// centre is at most CENTRE_LIMIT (26 of them): count / peaks * BINS_PER_SIGMA, so every peak,
// shown or not, counts in the divisor. Without peaks every density is not-a-number.
std::vector<DensityRow> density_rows(const BinCounts& counts, std::int64_t peaks);

// The rows of the density file for the given peaks (in sigma), one for every bin whose centre
// is at most CENTRE_LIMIT (26 of them). A bin holds the peaks above its lower edge and up to
// its upper edge; its density is count / peaks.size() * BINS_PER_SIGMA, so every peak, shown or
// not, counts in the divisor. Without peaks every density is not-a-number.
std::vector<DensityRow> density_rows(std::span<const double> peaks);

}  // namespace morvel
