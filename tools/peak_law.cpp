// peak_law: whether the peaks of a whole recording follow the Gaussian law of that very
// signal. It reads the file in two passes without storing its samples (the sums as morvel
// keeps them, then the de-meaned samples; once more when an offset spoiled the sums), and
// prints per bin the Rayleigh, Rice and sampled laws, the signal's figures and the peaks
// above 3 and 4 sigma against the sampled law; optionally the density in morvel.out's format
// and an SVG picture.
//
// Exit status: 0 laws written, 1 the data cannot be read or give no law, 2 bad usage, 3 laws
// written after a notice (where reading stopped, sigma's digits, rho, no ranges, moments).
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/stores.hpp"
#include "common/shown_text.hpp"
#include "front/advice.hpp"
#include "front/command_line.hpp"
#include "front/density_file.hpp"
#include "law/density_svg.hpp"
#include "law/rayleigh_rice.hpp"
#include "law/recording_figures.hpp"
#include "law/sampled_law.hpp"
#include "law/whole_recording.hpp"
#include "reader/samples.hpp"

namespace {

using namespace morvel;

constexpr std::string_view USAGE = R"(Usage: peak_law [--density FILE] [--svg FILE] DATA
Read the whole time history DATA (pairs of time and acceleration, read as morvel reads them,
of any length: past morvel's 2,000,000 records and 50,000 peaks too), find its peaks as
morvel does (every interior crest above 0 and trough below 0, by absolute height in sigma),
and print for each of the 26 bins that morvel writes ((k/4, (k+1)/4] sigma, centres 0.125 to
6.375) the average density of three peak-height laws over the bin:

  rayleigh   x exp(-x^2/2): the peaks of a narrowband Gaussian signal;
  rice       2 p(x) / (1 + alpha), Rice's law for a continuous Gaussian signal of
             irregularity factor alpha, with p(x) = e/sqrt(2 pi) exp(-x^2/(2 e^2))
                                + alpha x exp(-x^2/2) Phi(alpha x / e),
             e = sqrt(1 - alpha^2), Phi the standard normal distribution function.
             It fits a record sampled finely (20 samples or more per cycle of its highest
             frequency), not white noise sampled at its own rate;
  sampled    the law of the sampled Gaussian signal itself, at any sampling rate: a
             sample is a crest at height x with density phi(x) Phi2(h, h; rho),
             h = x sqrt((1 - r1) / (1 + r1)), rho = (r2 - r1^2) / (1 - r1^2), with r1 and r2
             the signal's correlations at lags 1 and 2 and Phi2 the bivariate normal
             distribution function; troughs mirror crests. White noise gives
             phi(x) Phi(x)^2; as the sampling gets fine the law tends to Rice's.
             1 - r1 and r2 come from the mean squares of the first and second differences
             of the de-meaned samples, which keep the digits that lag products lose.

alpha is the number of zero up-crossings per maximum of the de-meaned samples:
  - an up-crossing is a sample below 0 followed by one above 0; samples equal to 0 between
    them are skipped (-1 0 0 2 is one up-crossing, -1 0 -1 and 1 0 1 are none);
  - a maximum is a strict rise followed by a strict fall; equal samples between them are
    skipped, so a flat crest of equal samples is one maximum, whatever its sign; a crest at
    the very start or end of the record is none;
  - a record may end between an up-crossing and its maximum, which can give one more
    up-crossing than maxima: alpha is then taken as 1.

The laws describe Gaussian signals only: a kurtosis far from 3 or a skewness far from 0 says
the signal is not Gaussian, and no law need fit. Quantised data (few distinct values) have
ties, and every sample of a flat crest is one of morvel's peaks: they count more peaks, low
ones above all, than any continuous law.

The 95 % ranges come from the recording's own scatter. It is cut into 20 blocks of equal
length, and how the counts of peaks (above 3 and 4 sigma, in each bin) and the sums of a^2
and a^4 vary from block to block gives their scatter over the whole: clustered peaks (the
slowly moving envelope of a narrowband signal) count as the fewer independent ones they are
worth, and sigma's own error, measured on the same samples, is included (a count's response
to sigma times the scatter of the variance). Blocks miss the correlation across their ends,
so the scatter is widened by n'/(n' - 40), n' the recording's independent samples (printed
as independent_samples: as many independent samples as would give the scatter of sigma
seen), and by (t/z)^2 for 20 blocks. A count's range runs from the lower 2.5 % point of
clusters of equal size to the upper one of the negative binomial law of its mean and
variance, never narrower than the binomial range of independent peaks; a bin's range is
Clopper and Pearson's interval of its peaks divided by their dispersion (the bins below 1
sigma take at least the dispersion of all the peaks below 1 sigma, those above 2 sigma that
of the count above 3 sigma: their few peaks show their clusters poorly). The kurtosis of a
Gaussian signal like this one lies in gaussian_kurtosis (3 - 6/n' plus or minus the blocks'
scatter of the fourth Hermite polynomial of the samples); its crest factor in
gaussian_crest_factor (the largest of n samples from the rate at which the samples leave
+-c sigma, 2 T(c, sqrt((1 - r1)/(1 + r1))) a sample, T Owen's function, and the share of
those that begin a cluster, fitted to the blocks' largest samples, which count as
20 (n' - 20)/n' draws: short blocks share clusters across their ends).

They assume a stationary signal and blocks that outlast its memory. A recording that shows
otherwise has no ranges (they are nan, the picture has none, a notice says why and the
status is 3): one whose blocks span fewer than 10 cycles (zero up-crossings) on average,
one of fewer than 50 independent samples, or one whose neighbouring blocks' variances move
together (a correlation of 0.5 or more: its envelope moves slower than a block lasts).
Measured over 200 recordings of each kind and length (bench/results.md: white, coloured,
bimodal and narrowband noise of Q 12.5, 50 and 200, 2,000 to 2,000,000 records), each
range held the Gaussian law's value in at least 93 % of the recordings with ranges at
20,000, 200,000 and 2,000,000 records, but for narrowband noise of Q 200 (at 2,000,000
records: the kurtosis in 89.9 % over 200 recordings, 93.1 % over 600; at 20,000 records
only 2 recordings of 200 had ranges). A recording whose envelope outlasts its blocks can
pass the checks by chance: about one in ten narrowband recordings of Q 50 and 10,000 records
(one in six of Q 200 and 40,000) did, and their ranges held in 65 to 85 % only. Narrowband
noise of Q 12.5 has about 110 independent samples in 20,000 records and 820 in 200,000; of
Q 50, about 60 and 240.

Output, on standard output: comment lines "# NAME = VALUE": file, records, sigma (in G,
from the deviations of the samples from their mean; every figure below is measured with it),
running_sigma (in G, from the running sums, as morvel gives it), peaks, ties (peaks equal to
a neighbour: the samples of flat crests, as quantised data have them), up_crossings, maxima,
alpha, r1, r2 (17 significant digits), skewness, kurtosis, gaussian_kurtosis (the 95 % range
of a Gaussian signal like this one, two numbers), crest_factor (the largest |de-meaned
sample| in sigma; for a Gaussian signal it grows slowly with the length: about 4.5 for
100,000 independent samples, 5.4 for 10,000,000, less for a correlated signal),
gaussian_crest_factor (its 95 % range likewise), independent_samples, and for t = 3 and 4:
above_T (peaks above t sigma), expected_above_T (under the sampled law for this number of
peaks) and range_above_T (its 95 % range, two counts); then the line
"# centre rayleigh rice sampled", then 26 lines of four numbers separated by one blank: the
bin centre in sigma and the three bin averages in 1/sigma. gnuplot and awk read it as it is.

An offset far larger than the signal (gravity under a small vibration) costs running sums
their digits: when the two sigmas differ in their 9 printed digits, a notice on standard
error gives both, and says that morvel's figures and morvel.out are off and this program's
(and its --density) are measured with the samples' own sigma. A notice also says when rho,
estimated outside [-1, 1], was taken to the nearest end for the sampled law (a finely
sampled narrowband signal has rho near -1, and its estimate can fall a little past; a
signal of a few exact frequencies can put it far past), and when the signal has no sampled
law at all.

  --density FILE  also write the density of the peaks of the whole recording to FILE, in
                  the format of morvel.out. For a file within morvel's capacities it is
                  morvel.out byte for byte.
  --svg FILE      also draw the density against the three laws into FILE, an SVG picture
                  that any web browser shows: bars with each bin's 95 % range (where
                  there are ranges), the laws as steps, a linear and a logarithmic panel.
  --help          show this help and exit

DATA must be a file: it is read twice, so standard input and pipes are refused.

Exit status: 0 laws written; 1 DATA cannot be read, holds no records, is a constant signal,
has no positive finite sigma or no maxima, or FILE cannot be written; 2 bad usage; 3 laws
written after a notice on standard error: reading stopped before the end of DATA (at text
that is not a number, or a lone time at the end: the notice says where, and what to do), the
running sums lost sigma's digits, rho was taken into [-1, 1], the signal has no sampled law,
the recording has no 95 % ranges, or the accelerations are too large or too small for their
third and fourth powers in doubles (skewness and kurtosis nan).
)";

// The laws were written after a notice on standard error.
constexpr int STATUS_NOTICE = 3;

int fail(const std::string& message) {
    os::write_standard_error("peak_law: " + message + "\n");
    return 1;
}

int usage_error(const std::string& message) {
    return cli::usage_error("peak_law", message);
}

// The number under the printf format; not-a-number as "nan" on every platform.
std::string number(const char* format, double value) {
    if (std::isnan(value)) {
        return format[0] == ' ' ? " nan" : "nan";
    }
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

struct Options {
    std::string data;
    std::optional<std::string> density;
    std::optional<std::string> svg;
};

// The environment variable that names the FIFO where the tests pause peak_law between its
// passes (os::wait_at_test_gate).
constexpr char TEST_GATE[] = "PEAK_LAW_TEST_GATE";

// The "# NAME = VALUE" lines and the table of the laws per bin.
std::string figures_text(const std::string& name, const law::RecordingFigures& f) {
    std::string text = "# file = " + name + "\n";
    const auto line = [&text](const std::string& label, const std::string& value) {
        text += "# " + label + " = " + value + "\n";
    };
    line("records", std::to_string(f.records));
    line("sigma", number("%.9g", f.demeaning.sigma));
    line("running_sigma", number("%.9g", f.running_sigma));
    line("peaks", std::to_string(f.peaks));
    line("ties", std::to_string(f.ties));
    line("up_crossings", std::to_string(f.crossings.up_crossings));
    line("maxima", std::to_string(f.crossings.maxima));
    line("alpha", number("%.6f", f.alpha));
    line("r1", number("%.17g", f.correlations.lag1()));
    line("r2", number("%.17g", f.correlations.lag2()));
    line("skewness", number("%.4f", f.skewness));
    line("kurtosis", number("%.4f", f.kurtosis));
    line("gaussian_kurtosis",
         number("%.4f", f.gaussian_kurtosis.low) + " " + number("%.4f", f.gaussian_kurtosis.high));
    line("crest_factor", number("%.4f", f.crest_factor));
    line("gaussian_crest_factor", number("%.4f", f.gaussian_crest_factor.low) + " " +
                                      number("%.4f", f.gaussian_crest_factor.high));
    line("independent_samples", number("%.0f", f.independent_samples));
    for (const law::Tail& tail : f.tails) {
        const std::string at = std::to_string(tail.t);
        line("above_" + at, std::to_string(tail.seen));
        line("expected_above_" + at, number("%.1f", tail.expected));
        line("range_above_" + at,
             tail.has_range ? std::to_string(tail.range.low) + " " + std::to_string(tail.range.high)
                            : "nan nan");
    }
    text += "# centre rayleigh rice sampled\n";
    for (int k = 0; k < law::BINS; ++k) {
        const law::BinFigures& bin = f.bins[static_cast<std::size_t>(k)];
        text += number("%.3f", law::bin_centre(k)) + number(" %.9e", bin.rayleigh) +
                number(" %.9e", bin.rice) + number(" %.9e", bin.sampled) + "\n";
    }
    return text;
}

// The data file, opened for the passes, and refused where it cannot be read twice or would
// be written over; after a failure, said on standard error, its exit status.
struct Data {
    os::Opened input;
    int failure = 0;
};
Data open_data(const Options& options, const std::string& name) {
    if (options.data == "-") {
        return {{},
                fail("'-' would be standard input, which cannot be read twice: give the name of "
                     "a file")};
    }
    // The outputs by identity: the same file under any name, a link, or another spelling.
    if (options.density && options.svg && os::same_output(*options.density, *options.svg)) {
        return {{}, usage_error("--density and --svg name the same file")};
    }
    Data data{os::open_input(options.data)};
    os::File& file = data.input.file;
    if (!file.is_open()) {
        data.failure = fail("cannot read " + name + ": " + os::error_text(data.input.error));
    } else if (!file.rewind()) {
        // The null device reads as empty but cannot go back: it is no data file either.
        data.failure =
            os::is_device(file)
                ? fail("cannot read " + name + ": " + os::error_text(os::IS_A_DEVICE))
                : fail(name +
                       " is a pipe or a terminal, not a file: the data are read twice, so save "
                       "them to a file first");
    }
    for (const std::optional<std::string>& output : {options.density, options.svg}) {
        if (data.failure == 0 && output && os::is_same_file(file, output->c_str())) {
            data.failure = usage_error("'" + shown_text(*output) + "' is the data file " + name +
                                       ", which writing would destroy");
        }
    }
    return data;
}

// --density and --svg, each written beside its name from the start, so that a name that cannot
// be written is told before the passes, and put in place only once every one is whole. Text
// files, with the line ends of the system, as morvel.out has them.
class Outputs {
  public:
    explicit Outputs(const Options& options) : names_{options.density, options.svg} {}

    // Creates each; after a failure, said on standard error, its exit status, else 0.
    int open() {
        for (std::size_t i = 0; i < COUNT; ++i) {
            if (names_[i]) {
                if (const os::ErrorCode error = files_[i].open(*names_[i], os::LineEnds::platform);
                    error != 0) {
                    return fail("cannot create " + shown_text(*names_[i]) + ": " +
                                os::error_text(error));
                }
            }
        }
        return 0;
    }

    // Writes the density and the picture, then puts them in place: a write that fails on one
    // leaves every earlier file as it was. After a failure, its exit status, else 0.
    int write(const std::string& density, const std::string& picture) {
        const std::string* texts[COUNT] = {&density, &picture};
        for (std::size_t i = 0; i < COUNT; ++i) {
            if (names_[i]) {
                files_[i].write(*texts[i]);
                if (const os::ErrorCode error = files_[i].finish(); error != 0) {
                    return fail("cannot write " + shown_text(*names_[i]) + ": " +
                                os::error_text(error));
                }
            }
        }
        for (std::size_t i = 0; i < COUNT; ++i) {
            if (names_[i]) {
                if (const os::OutputFile::Committed done = files_[i].commit(); done.error != 0) {
                    return fail((done.at_rename ? "cannot put the new " : "cannot write ") +
                                shown_text(*names_[i]) + (done.at_rename ? " in place: " : ": ") +
                                os::error_text(done.error));
                }
            }
        }
        return 0;
    }

  private:
    static constexpr std::size_t COUNT = 2;  // --density, --svg
    std::optional<std::string> names_[COUNT];
    os::OutputFile files_[COUNT];
};

// The passes over the data: pass 1's sums, then the shape (law::measure_shape). Each later pass
// sees its records through pass 1's sums again: one file read once as it was gives the same
// records, bit for bit, and the same size and time of writing as at the start.
struct Passes {
    law::SumsPass sums;
    ReadReport first;
    std::optional<law::MeasuredShape> measured;
    int failure = 0;  // the exit status of a failure said on standard error, or 0
};
Passes read_passes(os::File& input, const std::string& name) {
    // Should another program cut the file short while a view of it is mapped.
    os::set_cut_short_notice("peak_law: " + name +
                             " was cut short by another program while it was read; no figures "
                             "are given: run peak_law again once the file is complete\n");
    const std::optional<os::FileStamp> stamp_before = os::stamp(input);
    Passes passes;
    passes.first = read_records(input, passes.sums);
    if (passes.first.error != 0) {
        passes.failure = fail("cannot read " + name + ": " + os::error_text(passes.first.error));
        return passes;
    }
    if (passes.sums.records() == 0) {
        return passes;
    }
    os::wait_at_test_gate(TEST_GATE);
    passes.measured = law::measure_shape(passes.sums, [&](law::ShapePass& pass) {
        law::Recounted recounted(pass);
        const ReadReport read = read_records(input, recounted);
        if (read.error != 0) {
            passes.failure = fail("cannot read " + name + ": " + os::error_text(read.error));
        } else if (!recounted.sums().same_as(passes.sums) || os::stamp(input) != stamp_before) {
            passes.failure = fail(name +
                                  " was written by another program while it was read, so its "
                                  "two readings differ; no figures are given: run peak_law "
                                  "again once the file is complete");
        }
        return passes.failure == 0;
    });
    return passes;
}

// Why the shape gives no law, if it gives none.
std::optional<std::string> no_law(const law::MeasuredShape& measured, const std::string& name) {
    const law::Shape& shape = measured.shape;
    const MeanAndSigma& found = measured.found;
    if (!shape.varies) {
        return name + ": every sample is " + number("%.17g", shape.first) +
               " G, a constant signal, so peak heights in sigma have no law";
    }
    if (!(found.sigma > 0.0) || !std::isfinite(found.sigma) || !law::agrees(measured.used, found)) {
        return name + ": sigma is " + number("%.17g", found.sigma) +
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

// The line on a recording longer than morvel reads or keeps, if it is.
std::optional<std::string> whole_recording_line(const law::Shape& shape, const std::string& name) {
    if (shape.records <= MAX_SAMPLES && shape.peaks <= MAX_PEAKS) {
        return std::nullopt;
    }
    return name + " holds " + std::to_string(shape.records) + " records and " +
           std::to_string(shape.peaks) + " peaks, " +
           (shape.records > MAX_SAMPLES
                ? "more records than morvel reads (" + std::to_string(MAX_SAMPLES) + ")"
                : std::string()) +
           (shape.records > MAX_SAMPLES && shape.peaks > MAX_PEAKS ? " and " : "") +
           (shape.peaks > MAX_PEAKS
                ? "more peaks than morvel keeps (" + std::to_string(MAX_PEAKS) + ")"
                : std::string()) +
           ": these figures are of the whole recording";
}

int run(const Options& options) {
    // The name as messages and the report show it: a control character cannot break a line.
    const std::string name = shown_text(options.data);
    Data data = open_data(options, name);
    if (data.failure != 0) {
        return data.failure;
    }
    Outputs outputs(options);
    if (const int failure = outputs.open(); failure != 0) {
        return failure;
    }
    const Passes passes = read_passes(data.input.file, name);
    if (passes.failure != 0) {
        return passes.failure;
    }
    // Where reading ended, when that was not after the last whole record: said with what to
    // do, as morvel says it; with no records at all there is no law to give.
    const std::optional<std::string> read_notice =
        read_end_notice(passes.first, name, passes.sums.records());
    if (passes.sums.records() == 0) {
        return fail(*read_notice + " There is no law to give.");
    }
    const law::MeasuredShape& measured = *passes.measured;
    if (const std::optional<std::string> why = no_law(measured, name)) {
        return fail(*why);
    }
    const law::Shape& shape = measured.shape;
    const law::RecordingFigures figures =
        law::recording_figures(passes.sums.sigma(), measured.used, shape);
    if (const int failure = outputs.write(
            options.density ? density_text(density_rows(shape.bins, shape.peaks)) : "",
            options.svg ? law::density_svg(law::density_picture(figures, name)) : "");
        failure != 0) {
        return failure;
    }

    std::vector<std::string> notices = law::figure_notices(figures, name);
    if (const std::optional<std::string> no_ranges = law::no_ranges_notice(figures, name)) {
        notices.push_back(*no_ranges);
    }
    if (read_notice) {
        notices.insert(notices.begin(), *read_notice);
    }
    if (const std::optional<std::string> counted = counted_as_zero_notice(passes.first, name)) {
        notices.insert(notices.begin(), *counted);
    }
    std::vector<std::string> lines = notices;
    if (const std::optional<std::string> whole = whole_recording_line(shape, name)) {
        lines.push_back(*whole);
    }
    for (const std::string& line : lines) {
        os::write_standard_error("peak_law: " + line + "\n");
    }
    if (const os::ErrorCode error = os::write_standard_output(figures_text(name, figures));
        error != 0) {
        return fail("could not write to standard output: " + os::error_text(error));
    }
    return notices.empty() ? 0 : STATUS_NOTICE;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    cli::CommandLine line("peak_law", USAGE);
    for (const std::string_view name : {std::string_view("--density"), std::string_view("--svg")}) {
        line.option(name, [&options, name](std::string_view file) {
            if (file.empty()) {
                throw cli::UsageError{std::string(name) + " needs a file name"};
            }
            (name == "--svg" ? options.svg : options.density) = std::string(file);
        });
    }
    if (const std::optional<int> status = line.parse(argc, argv)) {
        return *status;
    }
    const std::vector<std::string>& files = line.operands();
    if (files.size() != 1) {
        return line.usage_error(files.empty()
                                    ? "no data file was given"
                                    : "one data file at most, not " + std::to_string(files.size()));
    }
    options.data = files.front();
    if (options.data.empty()) {
        return line.usage_error("the data file name is empty");
    }
    return run(options);
}
