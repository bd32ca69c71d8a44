/*
 * Builds the density file's rows from peak heights. The span overload bins each peak with
 * density_bin, leaving out peaks in no bin but still counting them in the total. It then hands the
 * counts and that total to the counts overload, which turns each bin into a centre and a density.
 */
#include "analysis/density.hpp"

namespace morvel {

std::vector<DensityRow> density_rows(const BinCounts& counts, std::int64_t peaks) {
    std::array<double, BIN_COUNT + 1> edges{};
    for (int k = 0; k <= BIN_COUNT; ++k) {
        edges[static_cast<std::size_t>(k)] = k * BIN_WIDTH;
    }
    const double m = static_cast<double>(peaks);
    std::vector<DensityRow> rows;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const double centre = (edges[k + 1] + edges[k]) * 0.5;
        // Centres go up by 0.25 from 0.125, so the first one past 6.5 is 6.625 and the loop stops
        // after 26 rows.
        if (centre > CENTRE_LIMIT) {
            break;
        }
        rows.push_back({centre, static_cast<double>(counts[k]) / m * BINS_PER_SIGMA});
    }
    return rows;
}

std::vector<DensityRow> density_rows(std::span<const double> peaks) {
    BinCounts counts{};
    for (const double p : peaks) {
        if (const int k = density_bin(p); k >= 0) {
            ++counts[static_cast<std::size_t>(k)];
        }
    }
    return density_rows(counts, static_cast<std::int64_t>(peaks.size()));
}

}  // namespace morvel
