#include "recording_figures.hpp"

#include <cmath>
#include <cstdio>

#include "density.hpp"

namespace morvel::law {

namespace {

std::string digits(const char* format, double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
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

    const SampledLaw sampled(f.correlations);
    for (std::size_t i = 0; i < f.tails.size(); ++i) {
        Tail& tail = f.tails[i];
        tail.t = i == 0 ? 3 : 4;
        tail.seen = i == 0 ? shape.above_3 : shape.above_4;
        const double p = sampled.peaks_above(tail.t);
        tail.expected = p * static_cast<double>(shape.peaks);
        tail.has_range = p >= 0.0;  // not where the signal has no sampled law
        tail.range = binomial_range(shape.peaks, p);
    }
    const std::vector<DensityRow> rows = density_rows(shape.bins, shape.peaks);
    for (int k = 0; k < BINS; ++k) {
        const auto i = static_cast<std::size_t>(k);
        BinFigures& bin = f.bins[i];
        bin.rayleigh = rayleigh_bin_average(k);
        bin.rice = rice_bin_average(k, f.alpha);
        bin.sampled = sampled.bin_average(k);
        bin.density = rows[i].density;
        const ProbabilityRange range = probability_range(shape.bins[i], shape.peaks);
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
    picture.r1 = f.correlations.r1();
    picture.r2 = f.correlations.r2();
    picture.kurtosis = f.kurtosis;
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

}  // namespace morvel::law
