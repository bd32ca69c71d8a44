// The coverage of peak_law's 95 % ranges, measured: for many seeds of Gaussian signals of
// several bands and lengths, how often each range printed holds the law's value (the count
// above 3 and 4 sigma, each bin's density, the kurtosis, the crest factor); and for signals
// that are not Gaussian, how often some range flags them. The signals are make_signal's,
// taken in memory (no text between), through peak_law's passes and figures.
//
// Usage: coverage FIRST_SEED LAST_SEED RECORDS...   (prints one table row per kind and length;
// COVERAGE_KIND=TEXT measures only the kinds whose name holds TEXT; COVERAGE_BINS=1 adds a
// line per bin: its coverage, on which side of the law its misses lie, its mean dispersion)
// The ranges printed now are counted over the recordings long enough to have them; those of
// independent peaks printed before, over all.
// Not a test: it takes minutes. Run it niced; bench/results.md holds its table.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "law/recording_figures.hpp"
#include "law/sampled_law.hpp"
#include "law/whole_recording.hpp"
#include "signal/signal_gen.hpp"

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
    o.q = 200.0;
    list.push_back({"narrowband Q 200", o});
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
    int ranged = 0;  // recordings long enough for ranges: the new ones are counted over these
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
    std::vector<double> rho;          // the neighbour correlation of the blocks' variances
    // Per bin, for COVERAGE_BINS: the ranges that lie above the law's value and below it,
    // and the sum of the dispersions.
    std::array<int, BINS> below{};
    std::array<int, BINS> above{};
    std::array<double, BINS> dispersion{};
};

bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

// The ranges of independent peaks that peak_law printed before (binomial counts,
// Clopper-Pearson bins), over every recording.
void add_before(Tally& tally, const RecordingFigures& f, const Shape& shape) {
    const SampledLaw sampled(f.correlations);
    bool flagged = false;
    for (std::size_t i = 0; i < 2; ++i) {
        const CountRange old = binomial_range(f.peaks, sampled.peaks_above(f.tails[i].t));
        const bool held = within(static_cast<double>(f.tails[i].seen), static_cast<double>(old.low),
                                 static_cast<double>(old.high));
        tally.old_tails[i] += held ? 1 : 0;
        flagged = flagged || !held;
    }
    for (std::size_t k = 0; k < f.bins.size(); ++k) {
        const ProbabilityRange old = probability_range(shape.bins[k], shape.peaks);
        const bool held = within(f.bins[k].sampled, old.low / BIN_WIDTH, old.high / BIN_WIDTH);
        tally.old_bins[k] += held ? 1 : 0;
        flagged = flagged || !held;
    }
    tally.old_flagged += flagged ? 1 : 0;
}

// The ranges printed now, over the recordings long enough to have them.
void add(Tally& tally, const Measured& m) {
    const RecordingFigures f = recording_figures(m.running_sigma, m.used, m.shape);
    ++tally.files;
    tally.independent.push_back(f.independent_samples);
    tally.rho.push_back(f.neighbour_correlation);
    add_before(tally, f, m.shape);
    if (!f.has_ranges()) {
        return;
    }
    ++tally.ranged;
    bool flagged = false;
    for (std::size_t i = 0; i < 2; ++i) {
        const Tail& tail = f.tails[i];
        const bool held =
            within(static_cast<double>(tail.seen), static_cast<double>(tail.range.low),
                   static_cast<double>(tail.range.high));
        tally.tails[i] += held ? 1 : 0;
        flagged = flagged || !held;
    }
    tally.above_3 += static_cast<double>(f.tails[0].seen);
    tally.expected_3 += f.tails[0].expected;
    for (std::size_t k = 0; k < f.bins.size(); ++k) {
        const BinFigures& bin = f.bins[k];
        const bool held = within(bin.sampled, bin.low, bin.high);
        tally.bins[k] += held ? 1 : 0;
        if (!held) {
            ++(bin.sampled < bin.low ? tally.below[k] : tally.above[k]);
        }
        tally.dispersion[k] += bin.dispersion;
        flagged = flagged || !held;
    }
    const bool kurtosis = within(f.kurtosis, f.gaussian_kurtosis.low, f.gaussian_kurtosis.high);
    const bool crest =
        within(f.crest_factor, f.gaussian_crest_factor.low, f.gaussian_crest_factor.high);
    tally.kurtosis += kurtosis ? 1 : 0;
    tally.crest += crest ? 1 : 0;
    tally.flagged += flagged || !kurtosis || !crest ? 1 : 0;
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
        "| signal | records | files with ranges | above 3 (before) | above 4 (before) | "
        "poorest bin (before) | kurtosis | crest factor | mean above 3 / expected | "
        "flagged (before) | independent samples (median) | neighbour correlation (median) "
        "|\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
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
            // The ranges printed now over the recordings that have them; before, over all.
            const int n = tally.ranged;
            const int all = tally.files;
            const auto bin = [](const std::array<int, BINS>& bins, int k) {
                return bins[static_cast<std::size_t>(k)];
            };
            std::printf("| %s | %" PRId64
                        " | %d of %d | %.1f (%.1f) | %.1f (%.1f) | %.1f at %.3f (%.1f at %.3f) "
                        "| %.1f | %.1f | %.2f | %.1f (%.1f) | %.0f | %.2f |\n",
                        kind.name, records, n, all, percent(tally.tails[0], n),
                        percent(tally.old_tails[0], all), percent(tally.tails[1], n),
                        percent(tally.old_tails[1], all), percent(bin(tally.bins, poorest), n),
                        bin_centre(poorest), percent(bin(tally.old_bins, old_poorest), all),
                        bin_centre(old_poorest), percent(tally.kurtosis, n),
                        percent(tally.crest, n), tally.above_3 / tally.expected_3,
                        percent(tally.flagged, n), percent(tally.old_flagged, all),
                        median(tally.independent), median(tally.rho));
            if (std::getenv("COVERAGE_BINS") != nullptr) {
                for (int k = 0; k < BINS; ++k) {
                    std::printf(
                        "  bin %.3f: held %5.1f, the law below the range %3d, above it "
                        "%3d, "
                        "mean dispersion %6.2f\n",
                        bin_centre(k), percent(bin(tally.bins, k), n), bin(tally.below, k),
                        bin(tally.above, k), tally.dispersion[static_cast<std::size_t>(k)] / n);
                }
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
