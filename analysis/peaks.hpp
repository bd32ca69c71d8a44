// Peaks of the de-meaned signal and how many exceed a height.
#pragma once

#include <cstdint>
#include <span>

#include "analysis/stores.hpp"

namespace morvel {

// Whether a sample between `before` and `after` is a peak: a crest (>= both neighbours and
// > 0) or a trough (<= both neighbours and < 0). Every sample of a flat crest is one; a sample
// of 0 never is.
constexpr bool is_peak(double before, double here, double after) noexcept {
    const bool crest = here >= before && here >= after && here > 0.0;
    const bool trough = here <= before && here <= after && here < 0.0;
    return crest || trough;
}

// Stores |a[i]| for every interior sample that is a crest (>= both neighbours and > 0) or a
// trough (<= both neighbours and < 0), in signal order. Every sample of a flat crest counts.
// Stops storing as soon as the store holds MAX_PEAKS. Returns true if a further peak was
// left out for that reason.
bool extract_peaks(std::span<const double> samples, PeakStore& peaks);

// Divides every stored peak by the standard deviation, turning heights in G into sigma.
void normalise_peaks(PeakStore& peaks, double standard_deviation);

// The number of stored peaks strictly greater than `threshold`.
std::int32_t count_above(const PeakStore& peaks, double threshold);

}  // namespace morvel
