#include "law/recording_figures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <boost/math/special_functions/owens_t.hpp>

#include "analysis/density.hpp"
#include "number/number_text.hpp"

namespace morvel::law {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Student's t at 97.5 % for BLOCKS - 1 = 19 degrees of freedom, and the normal 97.5 % point:
// a variance from 20 blocks is itself uncertain, and the ranges widen by their ratio.
static_assert(BLOCKS == 20);
constexpr double STUDENT = 2.093024054408263;
constexpr double NORMAL = 1.959963984540054;

// How much a variance from the blocks is widened. Batch means miss the correlation across
// the blocks' ends, about BLOCKS / n' of the variance (n' the recording's independent
// samples), and the scatter of the variance that gives n' misses it too, so that n' is seen
// too large: the variance is taken as n' / (n' - 2 BLOCKS) times the blocks' (measured: the
// factor (n' - BLOCKS) / (n' - 2 BLOCKS) that the first order gives left the counts of
// narrowband noise short); and (t / z)^2 for the variance's own uncertainty.
double widening(double independent) {
    const double b = BLOCKS;
    return (STUDENT / NORMAL) * (STUDENT / NORMAL) * independent / (independent - 2.0 * b);
}

// The mean of per-block `values`.
double block_mean(const std::array<double, BLOCKS>& values) {
    double mean = 0.0;
    for (const double v : values) {
        mean += v;
    }
    return mean / BLOCKS;
}

// The unbiased variance of a sum of per-block `values` about their mean: BLOCKS times their
// sample variance.
double sum_variance(const std::array<double, BLOCKS>& values) {
    const double mean = block_mean(values);
    double squares = 0.0;
    for (const double v : values) {
        squares += (v - mean) * (v - mean);
    }
    return BLOCKS * squares / (BLOCKS - 1);
}

// The scatter of a count of peaks over the recording, from its blocks (batch means). A count
// C of the peaks in a range of heights, measured in the recording's own sigma s, differs from
// N p (N peaks, p their share under the law) by
//   sum over blocks of  psi_b = (c_b - p n_b) + N g (q_b / s^2 - m_b) / (2 n),
// the second term the count's response to the error of s (g = dp/ds for heights scaled by s,
// q_b the block's sum of a^2, m_b its records, n all records): so sigma being measured on the
// same recording counts too. Returned as a dispersion: the variance of the sum, widened, over
// N p (1 - p), and at least 1.
template <typename Count>
double dispersion(const Shape& shape, double independent, double sigma, double p, double g,
                  Count count) {
    const auto n = static_cast<double>(shape.records);
    const auto peaks = static_cast<double>(shape.peaks);
    if (!(p > 0.0 && p < 1.0)) {
        return 1.0;
    }
    const double slope = std::isfinite(g) ? g : 0.0;
    std::array<double, BLOCKS> psi{};
    for (std::size_t b = 0; b < psi.size(); ++b) {
        const Block& block = shape.blocks[b];
        psi[b] = (static_cast<double>(count(block)) - p * static_cast<double>(block.peaks)) +
                 peaks * slope *
                     (block.sum_2 / (sigma * sigma) - static_cast<double>(block.records)) /
                     (2.0 * n);
    }
    const double ratio = sum_variance(psi) * widening(independent) / (peaks * p * (1.0 - p));
    return std::isfinite(ratio) && ratio > 1.0 ? ratio : 1.0;
}

// Each block's part of the recording's relative variance, s^2 / sigma^2 - 1.
std::array<double, BLOCKS> variance_parts(const Shape& shape, double sigma) {
    const auto n = static_cast<double>(shape.records);
    std::array<double, BLOCKS> v{};
    for (std::size_t b = 0; b < v.size(); ++b) {
        const Block& block = shape.blocks[b];
        v[b] = (block.sum_2 / (sigma * sigma) - static_cast<double>(block.records)) / n;
    }
    return v;
}

// The correlation of neighbouring blocks' variances (lag 1, about their mean).
double neighbour_correlation(const std::array<double, BLOCKS>& v) {
    const double mean = block_mean(v);
    double squares = 0.0;
    double lagged = 0.0;
    for (std::size_t b = 0; b < v.size(); ++b) {
        squares += (v[b] - mean) * (v[b] - mean);
        if (b + 1 < v.size()) {
            lagged += (v[b] - mean) * (v[b + 1] - mean);
        }
    }
    // Blocks all alike (a periodic signal whose period divides them) do not vary together.
    return squares > 0.0 ? lagged / squares : 0.0;
}

// The kurtosis of a Gaussian signal like this one: its deviation from 3 is the mean of the
// fourth Hermite polynomial z^4 - 6 z^2 + 3 of the samples in sigma, whose scatter the blocks
// give; its centre is 3 - 6 / n', n' the number of independent samples that would give the
// scatter of the variance seen (2 / n').
Range gaussian_kurtosis(const Shape& shape, double independent, double sigma) {
    const auto n = static_cast<double>(shape.records);
    const double s2 = sigma * sigma;
    std::array<double, BLOCKS> h{};
    for (std::size_t b = 0; b < h.size(); ++b) {
        const Block& block = shape.blocks[b];
        h[b] = (block.sum_4 / (s2 * s2) - 6.0 * block.sum_2 / s2 +
                3.0 * static_cast<double>(block.records)) /
               n;
    }
    // For a Gaussian signal the variance of the kurtosis is 24 (sum over lags of rho^4) / n,
    // between 24 / n (independent samples) and 24 / n' (sum of rho^2 = n / n'): the blocks'
    // estimate, scattered itself, is kept within those bounds, then widened.
    const double variance =
        std::clamp(sum_variance(h), 24.0 / n, 24.0 / independent) * widening(independent);
    const double spread = NORMAL * std::sqrt(variance);
    const double centre = 3.0 - 6.0 / independent;
    return {centre - spread, centre + spread};
}

// The crest factor of a Gaussian signal like this one. Its excursions beyond c sigma, up or
// down, come as rare clusters; a sample beyond c after one within has the probability
// 2 T(c, sqrt((1 - lag1) / (1 + lag1))) (T Owen's function), and a share theta of those begins a
// cluster (fewer for a narrow band, whose envelope carries several cycles beyond c). So the
// largest |sample| of m records lies below c with the probability exp(-theta L_m(c)),
// L_m(c) = 4 m T(c, ..). Each block's largest |sample| gives theta L_b(largest) as a draw of
// the unit exponential law, so the blocks give theta with the gamma law of B draws, and the
// whole recording's largest lies below c with the probability
//   (1 + L_n(c) / S)^-B,  S the sum over the blocks of L_b(largest_b),
// theta's uncertainty included. Short blocks share clusters across their ends, so that their
// largest samples overstate theta by about BLOCKS / n' and are worth fewer draws: B is taken
// as BLOCKS (n' - BLOCKS) / n' (n' the recording's independent samples). The range is the
// 2.5 % and 97.5 % points. sigma's error is common to the blocks and the whole, and theta
// takes it up.
Range gaussian_crest_factor(const Shape& shape, const Correlations& correlations,
                            double independent, double sigma) {
    const double u = correlations.one_minus_lag1;
    if (!(u > 0.0 && u < 2.0)) {
        return {NaN, NaN};
    }
    const double a = std::sqrt(u / (2.0 - u));
    const auto clusters = [a](double records, double c) {
        return 4.0 * records * boost::math::owens_t(c, a);
    };
    double sum = 0.0;
    for (const Block& block : shape.blocks) {
        sum += clusters(static_cast<double>(block.records), block.largest / sigma);
    }
    const auto n = static_cast<double>(shape.records);
    const double draws = BLOCKS * (independent - BLOCKS) / independent;
    // The level c below which the largest |sample| lies with probability `chance`.
    const auto level = [&](double chance) {
        const double target = sum * (std::pow(chance, -1.0 / draws) - 1.0);
        double low = 0.0;
        double high = 40.0;
        for (int i = 0; i < 200 && high - low > 1e-12; ++i) {
            const double c = (low + high) / 2;
            (clusters(n, c) > target ? low : high) = c;
        }
        return (low + high) / 2;
    };
    return {level(0.025), level(0.975)};
}

// Why the recording has no ranges, as a short phrase for the picture (short enough for a
// line of its legend, which would cut it in the middle) and a sentence for standard error.
struct LackText {
    std::string note;
    std::string reason;
};
LackText lack_text(const RecordingFigures& f) {
    const std::string blocks = std::to_string(BLOCKS);
    switch (f.range_lack()) {
        case RangeLack::none:
            return {};
        case RangeLack::few_records:
            return {"fewer records than " + blocks + " blocks",
                    "the recording holds fewer records than the " + blocks +
                        " blocks that show how its figures vary along it"};
        case RangeLack::short_blocks: {
            const double cycles = static_cast<double>(f.crossings.up_crossings) / BLOCKS;
            const std::string least = printed("%.0f", LEAST_CYCLES_PER_BLOCK);
            return {"blocks of " + printed("%.1f", cycles) + " cycles, " + least + " needed",
                    "each of the " + blocks + " blocks that show how its figures vary along it " +
                        "spans " + printed("%.1f", cycles) + " cycles of the signal (zero " +
                        "up-crossings), fewer than the " + least + " that 95 % ranges need"};
        }
        case RangeLack::few_independent_samples: {
            const std::string least = printed("%.0f", LEAST_INDEPENDENT_SAMPLES);
            // Rounded down: 49.6 is fewer than 50, and 50 would say it is not.
            const std::string samples = printed("%.0f", std::floor(f.independent_samples));
            return {samples + " independent samples (< " + least + ")",
                    "the recording is worth " + samples +
                        " independent samples (from how its sigma varies along it), fewer than "
                        "the " +
                        least + " that 95 % ranges need"};
        }
        case RangeLack::slow_envelope:
            return {"its envelope outlasts a block",
                    "the variances of neighbouring blocks (of " + blocks +
                        ") vary together (correlation " + printed("%.2f", f.neighbour_correlation) +
                        ", " + printed("%.1f", MOST_NEIGHBOUR_CORRELATION) +
                        " at most for 95 % ranges): the signal's envelope moves slower than a "
                        "block lasts, so the blocks cannot show how its figures vary"};
    }
    return {};
}

}  // namespace

double RecordingFigures::tie_share() const noexcept {
    return static_cast<double>(ties) / static_cast<double>(peaks);
}

bool RecordingFigures::sigma_lost_digits() const noexcept {
    return printed("%.9g", running_sigma) != printed("%.9g", demeaning.sigma);
}

bool RecordingFigures::rho_clamped() const noexcept {
    const double rho1 = correlations.one_plus_rho;
    return correlations.has_law() && !(rho1 >= 0.0 && rho1 <= 2.0);
}

RangeLack RecordingFigures::range_lack() const noexcept {
    if (!std::isfinite(independent_samples)) {
        return RangeLack::few_records;
    }
    if (static_cast<double>(crossings.up_crossings) < LEAST_CYCLES_PER_BLOCK * BLOCKS) {
        return RangeLack::short_blocks;
    }
    if (!(independent_samples >= LEAST_INDEPENDENT_SAMPLES)) {
        return RangeLack::few_independent_samples;
    }
    // Blocks that vary no more than independent samples would are not held back by how
    // their little scatter is ordered.
    if (!(neighbour_correlation < MOST_NEIGHBOUR_CORRELATION) &&
        independent_samples < static_cast<double>(records)) {
        return RangeLack::slow_envelope;
    }
    return RangeLack::none;
}

bool RecordingFigures::has_ranges() const noexcept {
    return range_lack() == RangeLack::none;
}

RecordingFigures recording_figures(double running_sigma, const MeanAndSigma& shape_demeaning,
                                   const Shape& shape) {
    RecordingFigures f;
    f.records = shape.records;
    f.running_sigma = running_sigma;
    f.demeaning = shape_demeaning;
    f.peaks = shape.peaks;
    f.ties = shape.ties;
    f.crossings = shape.crossings;
    f.alpha = irregularity_factor(shape.crossings);
    f.correlations = shape.correlations();
    // Sums of a^3 and a^4 overflow for samples of some 1e77 or more and lose their digits to
    // underflow for samples of 1e-77 or less: there the two moments would be inf or wrong.
    const double v = shape.variance();
    f.moments_lost =
        !(std::isnormal(v * v) && std::isfinite(shape.sum_3) && std::isfinite(shape.sum_4));
    f.skewness = f.moments_lost ? NaN : shape.skewness();
    f.kurtosis = f.moments_lost ? NaN : shape.kurtosis();
    f.crest_factor = shape.crest_factor(shape_demeaning.sigma);

    const double sigma = shape_demeaning.sigma;
    // At most the records: blocks that vary less than independent samples would (a periodic
    // signal) show no more.
    // 2 / n' is the relative variance of the recording's variance, from its blocks.
    const std::array<double, BLOCKS> parts = variance_parts(shape, sigma);
    f.independent_samples = shape.records >= BLOCKS ? std::fmin(2.0 / sum_variance(parts),
                                                                static_cast<double>(shape.records))
                                                    : NaN;
    f.neighbour_correlation = shape.records >= BLOCKS ? neighbour_correlation(parts) : NaN;
    const double n1 = f.independent_samples;
    const bool ranges = f.has_ranges();
    f.gaussian_kurtosis =
        ranges && !f.moments_lost ? gaussian_kurtosis(shape, n1, sigma) : Range{NaN, NaN};
    f.gaussian_crest_factor =
        ranges ? gaussian_crest_factor(shape, f.correlations, n1, sigma) : Range{NaN, NaN};
    const SampledLaw sampled(f.correlations);
    // dp/ds of the share of peaks in (a, b] when heights are scaled by s: b f(b) - a f(a).
    const auto slope = [&sampled](double x) {
        return std::isfinite(x) ? x * sampled.density(x) : 0.0;
    };
    for (std::size_t i = 0; i < f.tails.size(); ++i) {
        Tail& tail = f.tails[i];
        tail.t = REPORTED_HEIGHTS[i];
        tail.seen = shape.above[i];
        const double p = sampled.peaks_above(tail.t);
        tail.expected = p * static_cast<double>(shape.peaks);
        // Not where the signal has no sampled law, nor where the recording is too short.
        tail.has_range = p >= 0.0 && ranges;
        if (!tail.has_range) {
            continue;
        }
        tail.dispersion = dispersion(shape, n1, sigma, p, -slope(tail.t),
                                     [i](const Block& b) { return b.above[i]; });
        // Higher peaks come in clusters no larger than those above 3 sigma, which the blocks
        // show far better than the few peaks higher up: their dispersion is the least, for
        // the count above 4 sigma and for the bins above 2 sigma, whose few peaks the blocks
        // show poorly too.
        tail.dispersion = std::fmax(tail.dispersion, f.tails[0].dispersion);
        tail.range = clustered_count_range(shape.peaks, p, tail.dispersion);
    }
    const std::vector<DensityRow> rows = density_rows(shape.bins, shape.peaks);
    // Bin i's share of the peaks under the law (the data's own where the signal has no
    // sampled law), about which its count scatters.
    const auto share = [&](std::size_t i) {
        const double s = sampled.bin_average(static_cast<int>(i)) * BIN_WIDTH;
        return std::isfinite(s)
                   ? s
                   : static_cast<double>(shape.bins[i]) / static_cast<double>(shape.peaks);
    };
    // The peaks below 1 sigma together: a narrowband signal has them where its envelope fades,
    // in clusters that each low bin's few peaks show poorly.
    constexpr std::size_t LOW_BINS = 4;
    double low_dispersion = 1.0;
    if (ranges) {
        double low_share = 0.0;
        for (std::size_t i = 0; i < LOW_BINS; ++i) {
            low_share += share(i);
        }
        low_dispersion = dispersion(shape, n1, sigma, low_share,
                                    slope(bin_lower(static_cast<int>(LOW_BINS))) - slope(0.0),
                                    [](const Block& b) {
                                        std::int64_t c = 0;
                                        for (std::size_t i = 0; i < LOW_BINS; ++i) {
                                            c += b.bins[i];
                                        }
                                        return c;
                                    });
    }
    for (int k = 0; k < BINS; ++k) {
        const auto i = static_cast<std::size_t>(k);
        BinFigures& bin = f.bins[i];
        bin.rayleigh = rayleigh_bin_average(k);
        bin.rice = rice_bin_average(k, f.alpha);
        bin.sampled = sampled.bin_average(k);
        bin.density = rows[i].density;
        if (!ranges) {
            bin.low = NaN;
            bin.high = NaN;
            continue;
        }
        const double a = bin_lower(k);
        bin.dispersion = dispersion(shape, n1, sigma, share(i), slope(a + BIN_WIDTH) - slope(a),
                                    [i](const Block& b) { return b.bins[i]; });
        if (a >= 2.0) {
            bin.dispersion = std::fmax(bin.dispersion, f.tails[0].dispersion);
        }
        if (i < LOW_BINS) {
            bin.dispersion = std::fmax(bin.dispersion, low_dispersion);
        }
        const ProbabilityRange range =
            probability_range(shape.bins[i], shape.peaks, bin.dispersion);
        bin.low = range.low / BIN_WIDTH;
        bin.high = range.high / BIN_WIDTH;
    }
    return f;
}

DensityPicture density_picture(const RecordingFigures& f, const std::string& data_name) {
    DensityPicture picture;
    picture.data_name = data_name;
    picture.records = f.records;
    picture.peaks = f.peaks;
    picture.ties = f.ties;
    picture.alpha = f.alpha;
    picture.lag1_correlation = f.correlations.lag1();
    picture.lag2_correlation = f.correlations.lag2();
    picture.kurtosis = f.kurtosis;
    picture.crest_factor = f.crest_factor;
    picture.no_ranges = lack_text(f).note;
    picture.gaussian_kurtosis = {f.gaussian_kurtosis.low, f.gaussian_kurtosis.high};
    picture.gaussian_crest_factor = {f.gaussian_crest_factor.low, f.gaussian_crest_factor.high};
    for (const Tail& tail : f.tails) {
        const std::string range = tail.has_range ? "95 % range " + std::to_string(tail.range.low) +
                                                       " to " + std::to_string(tail.range.high)
                                                 : "no 95 % range";
        picture.tails += (tail.t == 3 ? "peaks above " : "; above ") + std::to_string(tail.t) +
                         " sigma: " + std::to_string(tail.seen) +
                         " (sampled law: " + printed("%.1f", tail.expected) + ", " + range + ")";
    }
    for (std::size_t i = 0; i < f.bins.size(); ++i) {
        picture.density[i] = f.bins[i].density;
        picture.low[i] = f.bins[i].low;
        picture.high[i] = f.bins[i].high;
        picture.rayleigh[i] = f.bins[i].rayleigh;
        picture.rice[i] = f.bins[i].rice;
        picture.sampled[i] = f.bins[i].sampled;
    }
    return picture;
}

std::vector<std::string> figure_notices(const RecordingFigures& f, const std::string& data_name) {
    std::vector<std::string> notices;
    if (f.moments_lost) {
        notices.push_back(data_name + ": sigma is " + printed("%.9g", f.demeaning.sigma) +
                          " G, and the third and fourth powers of such accelerations leave the "
                          "range of double numbers: the skewness and the kurtosis (and its "
                          "range) are nan, every other figure stands. To have them, scale the "
                          "accelerations towards 1 first (to_pairs --scale FACTOR)");
    }
    if (f.sigma_lost_digits()) {
        notices.push_back(
            data_name + ": sigma from the running sums, as morvel computes it, is " +
            printed("%.9g", f.running_sigma) + " G, but the deviations of the samples from their " +
            "mean give " + printed("%.9g", f.demeaning.sigma) + " G: the mean, " +
            printed("%.9g", f.demeaning.mean) +
            " G, is so much larger than the signal that the running sums lost the digits. "
            "These figures, and the density that --density writes, are measured with the "
            "second sigma, so they differ from morvel's report and morvel.out; to have "
            "morvel's right, subtract the mean from the accelerations first");
    }
    if (!f.correlations.has_law()) {
        notices.push_back(data_name + ": r1 is " + printed("%.17g", f.correlations.lag1()) +
                          ", for which the sampled law does not exist: its figures are nan");
    } else if (f.rho_clamped()) {
        const double rho = f.correlations.one_plus_rho - 1.0;
        notices.push_back(
            data_name +
            ": rho, the correlation of a sample's two neighbours given the sample, "
            "is estimated as " +
            printed("%.17g", rho) + ", outside [-1, 1]; the sampled law takes " +
            (rho < 0.0 ? "-1" : "1") + " (a change of " + printed("%.2g", std::fabs(rho) - 1.0) +
            "). The estimate comes from r1 and r2. A finely sampled narrowband signal has rho "
            "near -1, and the estimate's own scatter can take it a little past; a signal of a "
            "few exact frequencies (a sine sampled at a simple fraction of its rate) can take "
            "it far past, and the sampled law, made for a Gaussian signal, says little about "
            "such a signal");
    }
    return notices;
}

std::optional<std::string> no_ranges_notice(const RecordingFigures& f,
                                            const std::string& data_name) {
    if (f.has_ranges()) {
        return std::nullopt;
    }
    return data_name + ": " + lack_text(f).reason +
           ". So there are no 95 % ranges (they are nan, and the picture has none), and these "
           "figures alone cannot show whether the signal is Gaussian; a longer recording (for "
           "a narrowband signal, more cycles of its envelope) has them";
}

std::optional<std::string> no_law(const MeasuredShape& measured, const std::string& name) {
    const Shape& shape = measured.shape;
    const MeanAndSigma& found = measured.found;
    if (!shape.varies) {
        return name + ": every sample is " + printed("%.17g", shape.first) +
               " G, a constant signal, so peak heights in sigma have no law";
    }
    if (!(found.sigma > 0.0) || !std::isfinite(found.sigma) || !agrees(measured.used, found)) {
        return name + ": sigma is " + printed("%.17g", found.sigma) +
               " G, which is no measure for peak heights: are the accelerations finite and of a "
               "sensible size?";
    }
    if (shape.crossings.maxima == 0) {
        return name +
               ": the signal has no maxima, so alpha (up-crossings per maximum) is "
               "undefined";
    }
    return std::nullopt;
}

std::optional<std::string> whole_recording_line(const Shape& shape, const std::string& name) {
    const bool records = shape.records > MAX_SAMPLES;
    const bool peaks = shape.peaks > MAX_PEAKS;
    if (!records && !peaks) {
        return std::nullopt;
    }
    return name + " holds " + std::to_string(shape.records) + " records and " +
           std::to_string(shape.peaks) + " peaks, " +
           (records ? "more records than morvel reads (" + std::to_string(MAX_SAMPLES) + ")"
                    : std::string()) +
           (records && peaks ? " and " : "") +
           (peaks ? "more peaks than morvel keeps (" + std::to_string(MAX_PEAKS) + ")"
                  : std::string()) +
           ": these figures are of the whole recording";
}

}  // namespace morvel::law
