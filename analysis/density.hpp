// The probability density of peak heights, bin by bin, as the density file shows it.
#pragma once

#include <span>
#include <vector>

namespace morvel {

inline constexpr double BIN_WIDTH = 0.25;
// Bins per sigma, 1 / BIN_WIDTH: exact, so that multiplying by it is dividing by BIN_WIDTH.
inline constexpr double BINS_PER_SIGMA = 1.0 / BIN_WIDTH;
static_assert(BINS_PER_SIGMA * BIN_WIDTH == 1.0);
inline constexpr double CENTRE_LIMIT = 6.5;
inline constexpr int BIN_COUNT = 54;  // bins (k*0.25, (k+1)*0.25] for k = 0..53, up to 13.5

// One line of the density file: a bin's centre and its density.
struct DensityRow {
    double centre;
    double density;
};

// The rows of the density file for the given peaks (in sigma), one for every bin whose centre
// is at most CENTRE_LIMIT (26 of them). A bin holds the peaks above its lower edge and up to
// its upper edge; its density is count / peaks.size() * BINS_PER_SIGMA, so every peak, shown or
// not, counts in the divisor. Without peaks every density is not-a-number.
std::vector<DensityRow> density_rows(std::span<const double> peaks);

}  // namespace morvel
