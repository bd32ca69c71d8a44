#include "analysis/sigma_check.hpp"

#include <algorithm>
#include <functional>

#include "analysis/deviations.hpp"
#include "number/number_text.hpp"

namespace morvel {

SigmaFigures figures_in(double sigma, double highest, std::span<const double> peaks) {
    SigmaFigures figures;
    figures.standard_deviation = format_number(sigma);
    figures.highest_sigma = format_number(highest / sigma);
    for (const double peak : peaks) {
        const double height = peak / sigma;  // as normalise_peaks divides
        for (std::size_t h = 0; h < figures.above.size(); ++h) {
            figures.above[h] += above(height, REPORTED_HEIGHTS[h]) ? 1 : 0;
        }
        if (const int k = density_bin(height); k >= 0 && k < WRITTEN_BINS) {
            ++figures.bins[static_cast<std::size_t>(k)];
        }
    }
    return figures;
}

std::optional<SigmaDoubt> sigma_in_doubt(const SampleStore& demeaned, const SignalStats& stats,
                                         const PeakStore& peaks) {
    if (demeaned.count == 0) {
        return std::nullopt;
    }
    const double highest = Extremes{stats.minimum, stats.maximum}.highest();
    // A figure in sigma is monotone in sigma: alike at both ends of the range, alike within.
    const SigmaRange range = running_sigma_range(demeaned.count, stats.mean, stats.sum_of_squares);
    if (range.low > 0.0 && figures_in(range.low, highest, peaks.view()) ==
                               figures_in(range.high, highest, peaks.view())) {
        return std::nullopt;
    }
    SigmaDoubt doubt;
    doubt.mean = stats.mean;
    doubt.running = stats.standard_deviation;
    doubt.deviations = from_deviations(stats.mean, demeaned.view()).sigma;
    doubt.printed = figures_in(doubt.running, highest, peaks.view());
    doubt.measured = figures_in(doubt.deviations, highest, peaks.view());
    if (doubt.printed == doubt.measured) {
        return std::nullopt;
    }
    const std::span<const double> samples = demeaned.view();
    doubt.constant =
        std::adjacent_find(samples.begin(), samples.end(), std::not_equal_to<>()) == samples.end();
    return doubt;
}

}  // namespace morvel
