#include "analysis/sigma_check.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "analysis/deviations.hpp"
#include "number/number_text.hpp"

namespace morvel {

namespace {

// The height of a peak of `peak` G in sigma falls alike for every sigma in [low, high]: the
// same bin and the same side of each reported height. The edges of both are multiples of a
// bin's width, so a height can fall otherwise only where peak / sigma * BINS_PER_SIGMA passes
// a whole number within the range. That is looked for with one product of a generous margin,
// and only a peak near an edge is divided both ways, as normalise_peaks divides.
bool falls_alike(double peak, double low, double high, double per_low, double margin) noexcept {
    const double x = peak * per_low;  // about peak / low * BINS_PER_SIGMA
    if (!(x < (WRITTEN_BINS + 1) * (1.0 - margin))) {
        return true;  // past every written bin and every reported height, or not a number
    }
    // Both products lie in [0, WRITTEN_BINS + 1): their whole parts are their truncations.
    if (static_cast<int>(x * (1.0 - margin)) == static_cast<int>(x * (1.0 + margin))) {
        return true;
    }
    const double at_low = peak / low;
    const double at_high = peak / high;
    for (const int height : REPORTED_HEIGHTS) {
        if (above(at_low, height) != above(at_high, height)) {
            return false;
        }
    }
    const int bin_low = density_bin(at_low);
    const int bin_high = density_bin(at_high);
    return bin_low == bin_high || (bin_low >= WRITTEN_BINS && bin_high >= WRITTEN_BINS);
}

// Whether every figure measured in sigma prints alike for every sigma in [low, high] (a
// figure in sigma is monotone in sigma: alike at both ends is alike within).
bool alike_within(double low, double high, double highest, std::span<const double> peaks) {
    if (!(low > 0.0) || format_number(low) != format_number(high) ||
        format_number(highest / low) != format_number(highest / high)) {
        return false;
    }
    // The products' rounding and the range's relative width, with room to spare; a range
    // wider than a hundredth is left to the figures themselves.
    const double margin = 4.0 * (high - low) / low + 1e-12;
    if (!(margin < 0.01)) {
        return false;
    }
    const double per_low = BINS_PER_SIGMA / low;
    return std::all_of(peaks.begin(), peaks.end(),
                       [&](double peak) { return falls_alike(peak, low, high, per_low, margin); });
}

}  // namespace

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
    const SigmaRange range = running_sigma_range(demeaned.count, stats.mean, stats.sum_of_squares);
    if (alike_within(range.low, range.high, highest, peaks.view())) {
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
