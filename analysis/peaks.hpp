// The peaks of a de-meaned signal, written once for morvel and peak_law alike: the peak rule
// (and its vector twin), the window that finds peaks in a stream or a store, the counts above
// a height, and the extremes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "analysis/density.hpp"
#include "analysis/stores.hpp"
#include "common/compiler.hpp"

namespace morvel {

// The peak rule. A sample between `before` and `after` is a peak when it is a crest (>= both
// neighbours and > 0) or a trough (<= both neighbours and < 0): every sample of a flat crest
// is one; a sample of 0 never is.
constexpr bool is_peak(double before, double here, double after) noexcept {
    const bool crest = here >= before && here >= after && here > 0.0;
    const bool trough = here <= before && here <= after && here < 0.0;
    return crest || trough;
}

// The peak rule for a[1] and a[2] of the four samples at `a` at once, as bits 0 and 1: with
// SSE2 in one vector comparison (false for not-a-number alike, as the plain comparisons),
// else is_peak twice.
inline int peak_pair(const double* a) noexcept {
#if defined(MORVEL_SSE2)
    const __m128d zero = _mm_setzero_pd();
    const __m128d before = _mm_loadu_pd(a);
    const __m128d here = _mm_loadu_pd(a + 1);
    const __m128d after = _mm_loadu_pd(a + 2);
    const __m128d crest =
        _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(here, before), _mm_cmpge_pd(here, after)),
                   _mm_cmpgt_pd(here, zero));
    const __m128d trough =
        _mm_and_pd(_mm_and_pd(_mm_cmple_pd(here, before), _mm_cmple_pd(here, after)),
                   _mm_cmplt_pd(here, zero));
    return _mm_movemask_pd(_mm_or_pd(crest, trough));
#else
    return (is_peak(a[0], a[1], a[2]) ? 1 : 0) | (is_peak(a[1], a[2], a[3]) ? 2 : 0);
#endif
}

// The peak window over a store: calls found(i) for every interior sample a[i] (0 < i <
// a.size() - 1) that is a peak, in order, until found returns false. Returns whether it was
// stopped so. Two samples a step: peaks are rare, so both are compared at once and only a
// pair that holds a peak branches.
template <class Found>
bool find_peaks(std::span<const double> a, Found&& found) {
    if (a.size() < 3) {
        return false;
    }
    const std::size_t last = a.size() - 2;  // the last interior sample
    std::size_t i = 1;
    for (; i + 1 <= last; i += 2) {
        prefetch_ahead(a, i);
        if (const int pair = peak_pair(&a[i - 1]); pair != 0) {
            if ((pair & 1) != 0 && !found(i)) {
                return true;
            }
            if ((pair & 2) != 0 && !found(i + 1)) {
                return true;
            }
        }
    }
    if (i == last && is_peak(a[i - 1], a[i], a[i + 1])) {
        return !found(i);
    }
    return false;
}

// The peak window over a stream, for samples that come a few at a time: each sample taken
// tells whether the one before it is a peak, now that its neighbours are known. The same
// peaks, in the same order, as find_peaks over the whole.
class PeakWindow {
  public:
    // Takes the next sample; calls found(before, here, after) when `here`, the sample before
    // it, is a peak.
    template <class Found>
    MORVEL_ALWAYS_INLINE void take(double a, Found&& found) {
        if (taken_ >= 2 && is_peak(before2_, before_, a)) {
            found(before2_, before_, a);
        }
        before2_ = before_;
        before_ = a;
        taken_ += taken_ < 2 ? 1 : 0;
    }

  private:
    double before_ = 0.0;   // the sample before the next
    double before2_ = 0.0;  // and the one before that
    int taken_ = 0;         // samples taken, up to 2
};

// Whether a peak of `height` (in sigma) counts above `threshold`: strictly above, so a peak of
// exactly 3 sigma is not counted above 3 (a not-a-number peak is above nothing, an infinite one
// above everything).
constexpr bool above(double height, double threshold) noexcept {
    return height > threshold;
}

// The heights whose counts morvel's report and peak_law give: peaks above 3 and 4 sigma.
inline constexpr int REPORTED_HEIGHTS[] = {3, 4};

// What the peaks (in sigma) of a recording add up to: their number, their bins (density_bin),
// and the counts above the reported heights.
struct PeakTally {
    std::int64_t peaks = 0;
    BinCounts bins{};
    std::int64_t above[std::size(REPORTED_HEIGHTS)] = {};

    void add(double height) noexcept {
        ++peaks;
        if (const int k = density_bin(height); k >= 0) {
            ++bins[static_cast<std::size_t>(k)];
        }
        for (std::size_t h = 0; h < std::size(REPORTED_HEIGHTS); ++h) {
            above[h] += morvel::above(height, REPORTED_HEIGHTS[h]) ? 1 : 0;
        }
    }
};

// The extremes of the de-meaned samples, both starting from 0 (not from the first sample): a
// sample replaces one only when strictly beyond it.
struct Extremes {
    double minimum = 0.0;
    double maximum = 0.0;

    MORVEL_ALWAYS_INLINE void add(double a) noexcept {
        maximum = a > maximum ? a : maximum;
        minimum = a < minimum ? a : minimum;
    }
    // The extremes of two runs of samples together: the same values, bit for bit, as one run
    // over both (equal values other than zeros have equal bits, and no zero of either sign
    // replaces the starting 0.0).
    void add(const Extremes& other) noexcept {
        add(other.maximum);
        add(other.minimum);
    }
    // The highest excursion: |minimum| where it is larger than |maximum|, else the maximum.
    double highest() const noexcept;
};

// Stores |a[i]| for every peak of the de-meaned samples `a`, in signal order. Stops storing
// as soon as the store holds MAX_PEAKS. Returns true if a further peak was left out for that
// reason.
bool extract_peaks(std::span<const double> samples, PeakStore& peaks);

// Divides every stored peak by the standard deviation, turning heights in G into sigma.
void normalise_peaks(PeakStore& peaks, double standard_deviation);

// The number of stored peaks above `threshold` (above()).
std::int32_t count_above(const PeakStore& peaks, double threshold);

}  // namespace morvel
