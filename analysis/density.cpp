#include "density.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace morvel {

std::vector<DensityRow> density_rows(std::span<const double> peaks) {
    std::array<double, BIN_COUNT + 1> edges{};
    for (int k = 0; k <= BIN_COUNT; ++k) {
        edges[static_cast<std::size_t>(k)] = k * BIN_WIDTH;
    }
    // Bin k holds the peaks p with k/4 < p <= (k+1)/4, that is k < 4p <= k+1, so its index is
    // ceil(4p) - 1. Scaling by BINS_PER_SIGMA (4) is exact, so this finds the same bin as
    // comparing p with every edge, in one step per peak.
    std::array<std::int32_t, BIN_COUNT> counts{};
    for (const double p : peaks) {
        if (p > edges.front() && p <= edges.back()) {
            ++counts[static_cast<std::size_t>(std::ceil(p * BINS_PER_SIGMA)) - 1];
        }
    }

    const double m = static_cast<double>(peaks.size());
    std::vector<DensityRow> rows;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const double centre = (edges[k + 1] + edges[k]) * 0.5;
        if (centre > CENTRE_LIMIT) {
            break;
        }
        rows.push_back({centre, counts[k] / m * BINS_PER_SIGMA});
    }
    return rows;
}

}  // namespace morvel
