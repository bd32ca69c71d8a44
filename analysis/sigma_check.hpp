// Whether morvel's figures can be measured in the sigma of its running sums. An offset far
// larger than the signal (gravity under a small vibration) costs those sums sigma's digits:
// the deviations of the de-meaned samples keep them (deviations.hpp). The figures measured in
// sigma are then compared both ways, and told where any of them would print otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analysis/density.hpp"
#include "analysis/peaks.hpp"
#include "analysis/stores.hpp"

namespace morvel {

// The figures of the report and of morvel.out that depend on sigma, as they print.
struct SigmaFigures {
    std::string standard_deviation;  // the report's text of sigma
    std::string highest_sigma;       // and of the highest excursion in sigma
    std::array<std::int64_t, std::size(REPORTED_HEIGHTS)> above{};  // peaks above 3, 4 sigma
    std::array<std::int64_t, WRITTEN_BINS> bins{};  // the peaks of each bin of morvel.out

    bool operator==(const SigmaFigures&) const = default;
};

// The figures measured in `sigma`: of the highest excursion `highest` and the `peaks`, in G.
SigmaFigures figures_in(double sigma, double highest, std::span<const double> peaks);

// The running sums' sigma beside the deviations', with the figures measured in each.
struct SigmaDoubt {
    double mean = 0.0;        // the running sums' mean
    double running = 0.0;     // the report's sigma, from the running sums
    double deviations = 0.0;  // from the deviations of the samples from the mean
    SigmaFigures printed;     // in the running sums' sigma, as the report and morvel.out have them
    SigmaFigures measured;    // in the deviations' sigma
    bool constant = false;    // every sample is the same: sigma is 0, and the figures rounding
};

// Where a figure of the report or of morvel.out, measured in the running sums' sigma, would
// print otherwise in the deviations' sigma: both, with the figures in each. Nothing where they
// print alike. The samples are de-meaned, the peaks in G (before they are normalised). The
// deviations are summed only where the running sums' rounding bound (running_sigma_range)
// leaves a figure in doubt: every figure falls alike at both ends of that range otherwise.
std::optional<SigmaDoubt> sigma_in_doubt(const SampleStore& demeaned, const SignalStats& stats,
                                         const PeakStore& peaks);

}  // namespace morvel
