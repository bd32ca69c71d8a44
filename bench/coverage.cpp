// The coverage of peak_law's 95 % ranges, measured: for many seeds of Gaussian signals of
// several bands and lengths, how often each range printed holds the law's value (the count
// above 3 and 4 sigma, each bin's density, the kurtosis, the crest factor); and for signals
// that are not Gaussian, how often some range flags them. The signals are make_signal's,
// taken in memory (no text between), through peak_law's passes and figures.
//
// Usage: coverage FIRST_SEED LAST_SEED RECORDS...   (prints one table row per kind and length;
// COVERAGE_KIND=TEXT measures only the kinds whose name holds TEXT)
// Not a test: it takes minutes. Run it niced; bench/results.md holds its table.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "recording_figures.hpp"
#include "sampled_law.hpp"
#include "signal_gen.hpp"
#include "whole_recording.hpp"

namespace {

using namespace morvel;
using namespace morvel::law;

struct Kind {
    const char* name;
    signal::SignalOptions options;
    // How a Gaussian signal is spoiled (nothing for the Gaussian kinds).
    enum class Spoil { none, clip, spikes } spoil = Spoil::none;
    bool gaussian = true;
};

std::vector<Kind> kinds() {
    std::vector<Kind> list;
    signal::SignalOptions o;
    o.kind = signal::Kind::broadband;
    list.push_back({"white", o});
    o = {};
    o.q = 1.0;
    o.frequency = 200.0;
    list.push_back({"coloured", o});
    o = {};
    list.push_back({"narrowband Q 12.5", o});
    o.q = 50.0;
    list.push_back({"narrowband Q 50", o});
    o = {};
    o.kind = signal::Kind::bimodal;
    list.push_back({"bimodal", o});
    o = {};
    o.kind = signal::Kind::sine;
    o.frequency = 20.0;
    o.noise = 0.5;
    list.push_back({"sine + noise", o, Kind::Spoil::none, false});
    o = {};
    list.push_back({"narrowband clipped at 2.5", o, Kind::Spoil::clip, false});
    o.kind = signal::Kind::broadband;
    list.push_back({"white with spikes", o, Kind::Spoil::spikes, false});
    return list;
}

// peak_law's passes over samples in memory: the sums, then the shape about morvel's mean
// and sigma, once more about the deviations' when they disagree.
struct Measured {
    Shape shape;
    MeanAndSigma used;
    double running_sigma;
};
Measured measure(std::span<const double> samples) {
    SumsPass sums;
    sums.take(samples);
    const std::optional<MeasuredShape> measured = measure_shape(sums, [&](ShapePass& pass) {
        pass.take(samples);
        return true;
    });
    return {measured->shape, measured->used, sums.sigma()};
}

struct Tally {
    int files = 0;
    std::array<int, 2> tails{};      // the new ranges hold the law's count
    std::array<int, 2> old_tails{};  // the binomial ranges of independent peaks do
    std::array<int, BINS> bins{};
    std::array<int, BINS> old_bins{};
    int kurtosis = 0;
    int crest = 0;
    int flagged = 0;  // some new range holds no law's value
    int old_flagged = 0;
    double above_3 = 0.0;  // mean count and expected count above 3 sigma
    double expected_3 = 0.0;
    std::vector<double> independent;  // independent samples, as the blocks show them
};

bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

void add(Tally& tally, const Measured& m) {
    const RecordingFigures f = recording_figures(m.running_sigma, m.used, m.shape);
    ++tally.files;
    bool flagged = false;
    bool old_flagged = false;
    const SampledLaw sampled(f.correlations);
    for (std::size_t i = 0; i < 2; ++i) {
        const Tail& tail = f.tails[i];
        const auto seen = static_cast<double>(tail.seen);
        const bool held =
            within(seen, static_cast<double>(tail.range.low), static_cast<double>(tail.range.high));
        const CountRange old = binomial_range(f.peaks, sampled.peaks_above(tail.t));
        const bool old_held =
            within(seen, static_cast<double>(old.low), static_cast<double>(old.high));
        tally.tails[i] += held ? 1 : 0;
        tally.old_tails[i] += old_held ? 1 : 0;
        flagged = flagged || !held;
        old_flagged = old_flagged || !old_held;
    }
    tally.independent.push_back(f.independent_samples);
    tally.above_3 += static_cast<double>(f.tails[0].seen);
    tally.expected_3 += f.tails[0].expected;
    for (std::size_t k = 0; k < f.bins.size(); ++k) {
        const BinFigures& bin = f.bins[k];
        const bool held = within(bin.sampled, bin.low, bin.high);
        const ProbabilityRange old = probability_range(m.shape.bins[k], m.shape.peaks);
        const bool old_held = within(bin.sampled, old.low / BIN_WIDTH, old.high / BIN_WIDTH);
        tally.bins[k] += held ? 1 : 0;
        tally.old_bins[k] += old_held ? 1 : 0;
        flagged = flagged || !held;
        old_flagged = old_flagged || !old_held;
    }
    const bool kurtosis = within(f.kurtosis, f.gaussian_kurtosis.low, f.gaussian_kurtosis.high);
    const bool crest =
        within(f.crest_factor, f.gaussian_crest_factor.low, f.gaussian_crest_factor.high);
    tally.kurtosis += kurtosis ? 1 : 0;
    tally.crest += crest ? 1 : 0;
    tally.flagged += flagged || !kurtosis || !crest ? 1 : 0;
    tally.old_flagged += old_flagged ? 1 : 0;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(),
                     values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double percent(int count, int files) {
    return 100.0 * count / files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: coverage FIRST_SEED LAST_SEED RECORDS...\n");
        return 2;
    }
    const auto first = std::strtoull(argv[1], nullptr, 10);
    const auto last = std::strtoull(argv[2], nullptr, 10);
    std::printf(
        "| signal | records | files | above 3 (before) | above 4 (before) | "
        "poorest bin (before) | kurtosis | crest factor | mean above 3 / expected | "
        "flagged (before) | independent samples (median) "
        "|\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int a = 3; a < argc; ++a) {
        const std::int64_t records = std::strtoll(argv[a], nullptr, 10);
        for (const Kind& kind : kinds()) {
            const char* only = std::getenv("COVERAGE_KIND");
            if (only != nullptr && std::string(kind.name).find(only) == std::string::npos) {
                continue;
            }
            Tally tally;
            std::vector<double> samples(static_cast<std::size_t>(records));
            for (auto seed = first; seed <= last; ++seed) {
                signal::SignalOptions options = kind.options;
                options.records = records;
                options.seed = seed;
                signal::Generator generator(options);
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    double x = generator.next();
                    if (kind.spoil == Kind::Spoil::clip) {
                        x = std::clamp(x, -2.5, 2.5);
                    } else if (kind.spoil == Kind::Spoil::spikes && i % 5000 == 2500) {
                        x += 6.0;
                    }
                    samples[i] = x;
                }
                add(tally, measure(samples));
            }
            int poorest = 0;
            int old_poorest = 0;
            for (int k = 1; k < BINS; ++k) {
                const auto i = static_cast<std::size_t>(k);
                poorest =
                    tally.bins[i] < tally.bins[static_cast<std::size_t>(poorest)] ? k : poorest;
                old_poorest =
                    tally.old_bins[i] < tally.old_bins[static_cast<std::size_t>(old_poorest)]
                        ? k
                        : old_poorest;
            }
            const int n = tally.files;
            std::printf(
                "| %s | %" PRId64
                " | %d | %.1f (%.1f) | %.1f (%.1f) | %.1f at %.3f (%.1f at %.3f) "
                "| %.1f | %.1f | %.2f | %.1f (%.1f) | %.0f |\n",
                kind.name, records, n, percent(tally.tails[0], n), percent(tally.old_tails[0], n),
                percent(tally.tails[1], n), percent(tally.old_tails[1], n),
                percent(tally.bins[static_cast<std::size_t>(poorest)], n), bin_centre(poorest),
                percent(tally.old_bins[static_cast<std::size_t>(old_poorest)], n),
                bin_centre(old_poorest), percent(tally.kurtosis, n), percent(tally.crest, n),
                tally.above_3 / tally.expected_3, percent(tally.flagged, n),
                percent(tally.old_flagged, n), median(tally.independent));
            std::fflush(stdout);
        }
    }
    return 0;
}
