/*
 * Builds peak_law's text report for one recording: a "# file" line, then one "# label = value"
 * line per figure of the RecordingFigures, three lines per reported tail height, and finally a
 * header and one row per bin with the bin centre and the three laws' bin averages. Each figure has
 * its own printf precision.
 */
#include "law/figures_text.hpp"

#include <cstddef>

#include "number/number_text.hpp"

namespace morvel::law {

std::string figures_text(const std::string& name, const RecordingFigures& f) {
    std::string text = "# file = " + name + "\n";
    // Every line goes through this lambda, so the order of the calls below is the order of the
    // lines in the report.
    const auto line = [&text](const std::string& label, const std::string& value) {
        text += "# " + label + " = " + value + "\n";
    };
    line("records", std::to_string(f.records));
    line("sigma", printed("%.9g", f.demeaning.sigma));
    line("running_sigma", printed("%.9g", f.running_sigma));
    line("peaks", std::to_string(f.peaks));
    line("ties", std::to_string(f.ties));
    line("up_crossings", std::to_string(f.crossings.up_crossings));
    line("maxima", std::to_string(f.crossings.maxima));
    line("alpha", printed("%.6f", f.alpha));
    line("r1", printed("%.17g", f.correlations.lag1()));
    line("r2", printed("%.17g", f.correlations.lag2()));
    line("skewness", printed("%.4f", f.skewness));
    line("kurtosis", printed("%.4f", f.kurtosis));
    line("gaussian_kurtosis", printed("%.4f", f.gaussian_kurtosis.low) + " " +
                                  printed("%.4f", f.gaussian_kurtosis.high));
    line("crest_factor", printed("%.4f", f.crest_factor));
    line("gaussian_crest_factor", printed("%.4f", f.gaussian_crest_factor.low) + " " +
                                      printed("%.4f", f.gaussian_crest_factor.high));
    line("independent_samples", printed("%.0f", f.independent_samples));
    for (const Tail& tail : f.tails) {
        // The height goes into the labels, so a tail at t = 3 gives above_3, expected_above_3 and
        // range_above_3.
        const std::string at = std::to_string(tail.t);
        line("above_" + at, std::to_string(tail.seen));
        line("expected_above_" + at, printed("%.1f", tail.expected));
        // A tail without a range still writes two fields, "nan nan", so a reader always finds two
        // values.
        line("range_above_" + at,
             tail.has_range ? std::to_string(tail.range.low) + " " + std::to_string(tail.range.high)
                            : "nan nan");
    }
    text += "# centre rayleigh rice sampled\n";
    // One row per written bin; k = 0 prints its centre as 0.125.
    for (int k = 0; k < BINS; ++k) {
        const BinFigures& bin = f.bins[static_cast<std::size_t>(k)];
        text += printed("%.3f", bin_centre(k)) + printed(" %.9e", bin.rayleigh) +
                printed(" %.9e", bin.rice) + printed(" %.9e", bin.sampled) + "\n";
    }
    return text;
}

}  // namespace morvel::law
