#include "recording_figures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include <boost/math/special_functions/owens_t.hpp>

#include "density.hpp"

namespace morvel::law {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string digits(const char* format, double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Student's t at 97.5 % for BLOCKS - 1 = 19 degrees of freedom, and the normal 97.5 % point:
// a variance from 20 blocks is itself uncertain, and the ranges widen by their ratio.
static_assert(BLOCKS == 20);
constexpr double STUDENT = 2.093024054408263;
constexpr double NORMAL = 1.959963984540054;

// The scatter of a count of peaks over the recording, from its blocks (batch means). A count
// C of the peaks in a range of heights, measured in the recording's own sigma s, differs from
// N p (N peaks, p their share under the law) by
//   sum over blocks of  psi_b = (c_b - p n_b) + N g (q_b / s^2 - m_b) / (2 n),
// the second term the count's response to the error of s (g = dp/ds for heights scaled by s,
// q_b the block's sum of a^2, m_b its records, n all records): so sigma being measured on the
// same recording counts too. The variance of the sum is BLOCKS times the scatter of psi_b
// about its mean; returned as a dispersion: over N p (1 - p), widened by (STUDENT /
// NORMAL)^2, and at least 1.
template <typename Count>
double dispersion(const Shape& shape, double sigma, double p, double g, Count count) {
    const auto n = static_cast<double>(shape.records);
    const auto peaks = static_cast<double>(shape.peaks);
    if (!(p > 0.0 && p < 1.0) || shape.records < BLOCKS) {
        return 1.0;
    }
    const double slope = std::isfinite(g) ? g : 0.0;
    std::array<double, BLOCKS> psi{};
    double mean = 0.0;
    for (std::size_t b = 0; b < psi.size(); ++b) {
        const Block& block = shape.blocks[b];
        psi[b] = (static_cast<double>(count(block)) - p * static_cast<double>(block.peaks)) +
                 peaks * slope *
                     (block.sum_2 / (sigma * sigma) - static_cast<double>(block.records)) /
                     (2.0 * n);
        mean += psi[b];
    }
    mean /= BLOCKS;
    double squares = 0.0;
    for (const double v : psi) {
        squares += (v - mean) * (v - mean);
    }
    const double variance = BLOCKS * squares / (BLOCKS - 1);
    const double ratio =
        variance / (peaks * p * (1.0 - p)) * (STUDENT / NORMAL) * (STUDENT / NORMAL);
    return std::isfinite(ratio) && ratio > 1.0 ? ratio : 1.0;
}

// The relative variance of the recording's variance, s^2 / sigma^2, from its blocks.
double variance_scatter(const Shape& shape, double sigma) {
    const auto n = static_cast<double>(shape.records);
    std::array<double, BLOCKS> v{};
    double mean = 0.0;
    for (std::size_t b = 0; b < v.size(); ++b) {
        const Block& block = shape.blocks[b];
        v[b] = (block.sum_2 / (sigma * sigma) - static_cast<double>(block.records)) / n;
        mean += v[b];
    }
    mean /= BLOCKS;
    double squares = 0.0;
    for (const double x : v) {
        squares += (x - mean) * (x - mean);
    }
    return BLOCKS * squares / (BLOCKS - 1);
}

// The kurtosis of a Gaussian signal like this one: its deviation from 3 is the mean of the
// fourth Hermite polynomial z^4 - 6 z^2 + 3 of the samples in sigma, whose scatter the blocks
// give; its centre is 3 - 6 / n', n' the number of independent samples that would give the
// scatter of the variance seen (2 / n').
Range gaussian_kurtosis(const Shape& shape, double sigma) {
    const auto n = static_cast<double>(shape.records);
    if (shape.records < BLOCKS) {
        return {NaN, NaN};
    }
    const double s2 = sigma * sigma;
    std::array<double, BLOCKS> h{};
    double mean = 0.0;
    for (std::size_t b = 0; b < h.size(); ++b) {
        const Block& block = shape.blocks[b];
        h[b] = (block.sum_4 / (s2 * s2) - 6.0 * block.sum_2 / s2 +
                3.0 * static_cast<double>(block.records)) /
               n;
        mean += h[b];
    }
    mean /= BLOCKS;
    double squares = 0.0;
    for (const double x : h) {
        squares += (x - mean) * (x - mean);
    }
    // For a Gaussian signal the variance of the kurtosis is 24 (sum over lags of rho^4) / n,
    // between 24 / n (independent samples) and 24 / n' (sum of rho^2 = n / n'): the blocks'
    // estimate, scattered itself, is kept within those bounds.
    const double independent = std::fmin(2.0 / variance_scatter(shape, sigma), n);
    const double variance =
        std::clamp(BLOCKS * squares / (BLOCKS - 1), 24.0 / n, 24.0 / independent);
    const double spread = STUDENT * std::sqrt(variance);
    const double centre = 3.0 - 6.0 / independent;
    return {centre - spread, centre + spread};
}

// The crest factor of a Gaussian signal like this one. Its excursions beyond c sigma, up or
// down, come as rare clusters; a sample beyond c after one within has the probability
// 2 T(c, sqrt((1 - r1) / (1 + r1))) (T Owen's function), and a share theta of those begins a
// cluster (fewer for a narrow band, whose envelope carries several cycles beyond c). So the
// largest |sample| of m records lies below c with the probability exp(-theta L_m(c)),
// L_m(c) = 4 m T(c, ..). Each block's largest |sample| gives theta L_b(largest) as a draw of
// the unit exponential law, so the blocks give theta with the gamma law of BLOCKS draws, and
// the whole recording's largest lies below c with the probability
//   (1 + L_n(c) / S)^-BLOCKS,  S the sum over the blocks of L_b(largest_b),
// theta's uncertainty included. The range is its 2.5 % and 97.5 % points. sigma's error is
// common to the blocks and the whole, and theta takes it up.
Range gaussian_crest_factor(const Shape& shape, const Correlations& correlations, double sigma) {
    const double u = correlations.one_minus_r1;
    if (!(u > 0.0 && u < 2.0) || shape.records < BLOCKS) {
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
    // The level c below which the largest |sample| lies with probability `chance`.
    const auto level = [&](double chance) {
        const double target = sum * (std::pow(chance, -1.0 / BLOCKS) - 1.0);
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

}  // namespace

double RecordingFigures::tie_share() const noexcept {
    return static_cast<double>(ties) / static_cast<double>(peaks);
}

bool RecordingFigures::sigma_lost_digits() const noexcept {
    return digits("%.9g", running_sigma) != digits("%.9g", demeaning.sigma);
}

bool RecordingFigures::rho_clamped() const noexcept {
    const double rho1 = correlations.one_plus_rho;
    return correlations.has_law() && !(rho1 >= 0.0 && rho1 <= 2.0);
}

bool RecordingFigures::too_short() const noexcept {
    return !(independent_samples >= ENOUGH_INDEPENDENT_SAMPLES);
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
    f.skewness = shape.skewness();
    f.kurtosis = shape.kurtosis();
    f.crest_factor = shape.crest_factor(shape_demeaning.sigma);

    const double sigma = shape_demeaning.sigma;
    f.independent_samples = shape.records >= BLOCKS ? 2.0 / variance_scatter(shape, sigma) : NaN;
    f.gaussian_kurtosis = gaussian_kurtosis(shape, sigma);
    f.gaussian_crest_factor = gaussian_crest_factor(shape, f.correlations, sigma);
    const SampledLaw sampled(f.correlations);
    // dp/ds of the share of peaks in (a, b] when heights are scaled by s: b f(b) - a f(a).
    const auto slope = [&sampled](double x) {
        return std::isfinite(x) ? x * sampled.density(x) : 0.0;
    };
    for (std::size_t i = 0; i < f.tails.size(); ++i) {
        Tail& tail = f.tails[i];
        tail.t = i == 0 ? 3 : 4;
        tail.seen = i == 0 ? shape.above_3 : shape.above_4;
        const double p = sampled.peaks_above(tail.t);
        tail.expected = p * static_cast<double>(shape.peaks);
        tail.has_range = p >= 0.0;  // not where the signal has no sampled law
        tail.dispersion = dispersion(shape, sigma, p, -slope(tail.t), [&tail](const Block& b) {
            return tail.t == 3 ? b.above_3 : b.above_4;
        });
        // Higher peaks come in clusters no larger than those above 3 sigma, which the blocks
        // show far better than the few peaks higher up: their dispersion is the least, for
        // the count above 4 sigma and for the bins above 2 sigma, whose few peaks the blocks
        // show poorly too.
        tail.dispersion = std::fmax(tail.dispersion, f.tails[0].dispersion);
        tail.range = binomial_range(shape.peaks, p, tail.dispersion);
    }
    const std::vector<DensityRow> rows = density_rows(shape.bins, shape.peaks);
    for (int k = 0; k < BINS; ++k) {
        const auto i = static_cast<std::size_t>(k);
        BinFigures& bin = f.bins[i];
        bin.rayleigh = rayleigh_bin_average(k);
        bin.rice = rice_bin_average(k, f.alpha);
        bin.sampled = sampled.bin_average(k);
        bin.density = rows[i].density;
        // The scatter of the bin's count about the law's share (the data's own where the
        // signal has no sampled law).
        const double share = std::isfinite(bin.sampled) ? bin.sampled * BIN_WIDTH
                                                        : static_cast<double>(shape.bins[i]) /
                                                              static_cast<double>(shape.peaks);
        const double a = bin_lower(k);
        bin.dispersion = dispersion(shape, sigma, share, slope(a + BIN_WIDTH) - slope(a),
                                    [i](const Block& b) { return b.bins[i]; });
        if (a >= 2.0) {
            bin.dispersion = std::fmax(bin.dispersion, f.tails[0].dispersion);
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
    picture.lag1_correlation = f.correlations.r1();
    picture.lag2_correlation = f.correlations.r2();
    picture.kurtosis = f.kurtosis;
    picture.crest_factor = f.crest_factor;
    if (f.too_short() && std::isfinite(f.independent_samples)) {
        picture.too_few_samples = f.independent_samples;
    }
    picture.gaussian_kurtosis = {f.gaussian_kurtosis.low, f.gaussian_kurtosis.high};
    picture.gaussian_crest_factor = {f.gaussian_crest_factor.low, f.gaussian_crest_factor.high};
    for (const Tail& tail : f.tails) {
        const std::string low = tail.has_range ? std::to_string(tail.range.low) : "nan";
        const std::string high = tail.has_range ? std::to_string(tail.range.high) : "nan";
        picture.tails += (tail.t == 3 ? "peaks above " : "; above ") + std::to_string(tail.t) +
                         " sigma: " + std::to_string(tail.seen) +
                         " (sampled law: " + digits("%.1f", tail.expected) + ", 95 % range " + low +
                         " to " + high + ")";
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
    if (f.sigma_lost_digits()) {
        notices.push_back(
            data_name + ": sigma from the running sums, as morvel computes it, is " +
            digits("%.9g", f.running_sigma) + " G, but the deviations of the samples from their " +
            "mean give " + digits("%.9g", f.demeaning.sigma) + " G: the mean, " +
            digits("%.9g", f.demeaning.mean) +
            " G, is so much larger than the signal that the running sums lost the digits. "
            "These figures, and the density that --density writes, are measured with the "
            "second sigma, so they differ from morvel's report and morvel.out; to have "
            "morvel's right, subtract the mean from the accelerations first");
    }
    if (!f.correlations.has_law()) {
        notices.push_back(data_name + ": r1 is " + digits("%.17g", f.correlations.r1()) +
                          ", for which the sampled law does not exist: its figures are nan");
    } else if (f.rho_clamped()) {
        const double rho = f.correlations.one_plus_rho - 1.0;
        notices.push_back(
            data_name +
            ": rho, the correlation of a sample's two neighbours given the sample, "
            "is estimated as " +
            digits("%.17g", rho) + ", outside [-1, 1]; the sampled law takes " +
            (rho < 0.0 ? "-1" : "1") +
            ". The estimate comes from r1 and r2, which a signal of a few exact frequencies "
            "(a sine sampled at a simple fraction of its rate) can put there: the sampled law, "
            "made for a Gaussian signal, says little about such a signal");
    }
    return notices;
}

std::optional<std::string> too_short_caveat(const RecordingFigures& f,
                                            const std::string& data_name) {
    if (!f.too_short()) {
        return std::nullopt;
    }
    const std::string need =
        ": they are too narrow to mean much, and a figure outside one does not show that the "
        "signal is not Gaussian. A longer recording gives ranges that do";
    if (!std::isfinite(f.independent_samples)) {
        return data_name + ": the recording holds too few records to show how its figures " +
               "vary along it, which its 95 % ranges need" + need;
    }
    return data_name + ": the recording holds as much as " + digits("%.0f", f.independent_samples) +
           " independent samples (from how its sigma varies along it), fewer than the " +
           digits("%.0f", ENOUGH_INDEPENDENT_SAMPLES) + " that its 95 % ranges need" + need;
}

}  // namespace morvel::law
