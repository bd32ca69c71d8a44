// The figures of a whole recording, from what the passes over it found: its sigma both ways,
// its peaks and ties, the laws per bin with the observed density and its range, the peaks
// above 3 and 4 sigma against the sampled law, and what the figures need said beside them.
// peak_law writes them; nothing here reads a file or writes text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "law/density_svg.hpp"
#include "law/rayleigh_rice.hpp"
#include "law/sampled_law.hpp"
#include "law/whole_recording.hpp"

namespace morvel::law {

// A 95 % range of a figure.
struct Range {
    double low = 0.0;
    double high = 0.0;
};

// The peaks above t sigma against the sampled law.
struct Tail {
    int t = 0;
    std::int64_t seen = 0;
    double expected = 0.0;  // not-a-number where the signal has no sampled law
    CountRange range{0, 0};
    bool has_range = false;
    // The variance of the count over that of independent peaks, as the blocks show it
    // (at least 1): how many peaks count as one.
    double dispersion = 1.0;
};

// One of the written bins: the observed density and its 95 % range, and the three laws, all
// in 1/sigma.
struct BinFigures {
    double density = 0.0;
    double low = 0.0;
    double high = 0.0;
    double rayleigh = 0.0;
    double rice = 0.0;
    double sampled = 0.0;
    double dispersion = 1.0;  // as for a tail
};

// Why a recording has no 95 % ranges.
enum class RangeLack {
    none,                     // it has them
    few_records,              // fewer records than blocks
    short_blocks,             // too few cycles a block
    few_independent_samples,  // too few independent samples
    slow_envelope,            // neighbouring blocks vary together
};

struct RecordingFigures {
    std::int64_t records = 0;
    // sigma from the running sums, as morvel gives it, and the sigma and mean that every
    // figure below is measured with, from the deviations of the samples from their mean.
    double running_sigma = 0.0;
    MeanAndSigma demeaning;
    std::int64_t peaks = 0;
    std::int64_t ties = 0;  // peaks equal to a neighbour
    Counts crossings;
    double alpha = 0.0;
    Correlations correlations;  // as estimated, before the law takes rho into [-1, 1]
    double skewness = 0.0;
    double kurtosis = 0.0;
    // Whether the third and fourth powers of the samples left the range of doubles (samples
    // of some 1e77 G or more, or 1e-77 G or less): the skewness and kurtosis are then
    // not-a-number, with their range.
    bool moments_lost = false;
    double crest_factor = 0.0;
    // As many independent samples as would give the scatter of sigma seen over the blocks:
    // the recording's length in the units that its ranges depend on.
    double independent_samples = 0.0;
    // The correlation of neighbouring blocks' variances: near 0 where the blocks outlast the
    // signal's memory, high where its envelope moves slower than a block.
    double neighbour_correlation = 0.0;
    // Where the kurtosis and the crest factor of a Gaussian signal of this length and these
    // correlations lie, 95 % of the time.
    Range gaussian_kurtosis;
    Range gaussian_crest_factor;
    std::array<Tail, std::size(REPORTED_HEIGHTS)> tails;  // above 3 and 4 sigma
    std::array<BinFigures, BINS> bins;

    // Peaks equal to a neighbour, as a share of all peaks.
    double tie_share() const noexcept;
    // Whether the running sums' sigma and the deviations' differ in the 9 digits printed.
    bool sigma_lost_digits() const noexcept;
    // Whether rho, estimated outside [-1, 1], was taken to the nearest end for the law.
    bool rho_clamped() const noexcept;
    // Why the recording has no 95 % ranges (all not-a-number), or none: it has them.
    RangeLack range_lack() const noexcept;
    bool has_ranges() const noexcept;
};

// The ranges come from the scatter of the figures over the BLOCKS blocks, which must each
// outlast the signal's memory. Where a single recording shows that they do not, it has no
// ranges (measured in bench/results.md: ranges from such blocks held in 24 to 80 %):
// - each block must span LEAST_CYCLES_PER_BLOCK zero up-crossings of the signal at least;
// - the recording must hold LEAST_INDEPENDENT_SAMPLES independent samples, 2.5 a block: the
//   widening for blocks that share their ends grows without bound as they near 2;
// - neighbouring blocks' variances must not vary together: a correlation of
//   MOST_NEIGHBOUR_CORRELATION or more (10 % of white-noise recordings reach 0.2) says that
//   the signal's envelope outlasts a block.
inline constexpr double LEAST_CYCLES_PER_BLOCK = 10.0;
inline constexpr double LEAST_INDEPENDENT_SAMPLES = 2.5 * BLOCKS;
inline constexpr double MOST_NEIGHBOUR_CORRELATION = 0.5;

// The figures of a recording whose shape pass took the samples about `shape_demeaning`, the
// first pass having given `running_sigma`. The shape must hold maxima.
RecordingFigures recording_figures(double running_sigma, const MeanAndSigma& shape_demeaning,
                                   const Shape& shape);

// The picture of the figures, its title naming `data_name`.
DensityPicture density_picture(const RecordingFigures& figures, const std::string& data_name);

// What the figures need said on standard error, each a sentence or more naming `data_name`
// and what to do: sigma lost to an offset, rho taken into [-1, 1], no sampled law.
std::vector<std::string> figure_notices(const RecordingFigures& figures,
                                        const std::string& data_name);

// Why the shape measured gives no law, naming `data_name`: a constant signal, a sigma that is no
// measure (not positive, not finite, or not settled by a second pass), no maxima. Nothing when
// it gives one.
std::optional<std::string> no_law(const MeasuredShape& measured, const std::string& data_name);

// The line on a recording longer than morvel reads or keeps (records or peaks past its
// capacities): these figures are of the whole. Nothing for a recording within them.
std::optional<std::string> whole_recording_line(const Shape& shape, const std::string& data_name);

// Why the recording has no 95 % ranges, naming `data_name`, or nothing: it has them.
std::optional<std::string> no_ranges_notice(const RecordingFigures& figures,
                                            const std::string& data_name);

}  // namespace morvel::law
