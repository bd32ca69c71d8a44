// peak_law: the peak-height laws that fit a time history, in morvel's bins. It reads the file
// exactly as morvel does, measures the signal's irregularity factor and prints, per bin, the
// Rayleigh and the Rice bin averages, for tools/plot_density and for the eye.
//
// Exit status: 0 laws written, 1 the data cannot be read or give no law, 2 bad usage.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "peak_law_lib.hpp"
#include "samples.hpp"
#include "statistics.hpp"
#include "stores.hpp"

namespace {

using namespace morvel;

constexpr std::string_view USAGE = R"(Usage: peak_law DATA
Read the time history DATA exactly as morvel reads it (pairs of time and acceleration, the
same records, mean and sigma), measure its irregularity factor alpha, and print for each of
the 26 bins that morvel writes ((k/4, (k+1)/4] sigma, centres 0.125 to 6.375) the average
density of two peak-height laws over the bin:

  rayleigh   x exp(-x^2/2): the peaks of a narrowband Gaussian signal;
  rice       2 p(x) / (1 + alpha), Rice's law for a Gaussian signal of irregularity factor
             alpha, with p(x) = e/sqrt(2 pi) exp(-x^2/(2 e^2))
                                + alpha x exp(-x^2/2) Phi(alpha x / e),
             e = sqrt(1 - alpha^2) and Phi the standard normal distribution function.
             alpha = 1 gives Rayleigh's law, alpha = 0 the half-normal law.
             Rice's law is for a continuous signal: it fits a record sampled finely
             (20 samples or more per cycle of its highest frequency), not white noise
             sampled at its own rate, whose peaks have a law of their own.

alpha is the number of zero up-crossings per maximum of the de-meaned samples (all of them,
also past the 50,000 peaks that morvel keeps):
  - an up-crossing is a sample below 0 followed by one above 0; samples equal to 0 between
    them are skipped (-1 0 0 2 is one up-crossing, -1 0 -1 and 1 0 1 are none);
  - a maximum is a strict rise followed by a strict fall; equal samples between them are
    skipped, so a flat crest of equal samples is one maximum, whatever its sign; a crest at
    the very start or end of the record is none;
  - a record may end between an up-crossing and its maximum, which can give one more
    up-crossing than maxima: alpha is then taken as 1.
Unlike morvel's peaks (every sample of a flat crest above 0 is one), these counts describe
the signal's shape, the one figure that Rice's law needs.

Output, on standard output: comment lines starting with '#', each "# NAME = VALUE" (file,
records, sigma in G, up_crossings, maxima, alpha), then "# centre rayleigh rice", then 26
lines of three numbers separated by one blank: the bin centre in sigma and the two bin
averages in 1/sigma. gnuplot and awk read it as it is.

  --help   show this help and exit

Exit status: 0 laws written; 1 DATA cannot be read, holds no records, has a sigma that is
not a positive number (a constant signal) or no maxima; 2 bad usage.
)";

int fail(const std::string& message) {
    std::fprintf(stderr, "peak_law: %s\n", message.c_str());
    return 1;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "peak_law: %s\nTry 'peak_law --help'.\n", message.c_str());
    return 2;
}

int run(const std::string& name) {
    // The file opened and read as morvel opens and reads it.
    struct {
        SampleStore samples;
        SignalStats stats;
    } run;
    os::Opened input = os::open_input(name);
    if (!input.file.is_open()) {
        return fail("cannot read " + name + ": " + os::error_text(input.error));
    }
    SampleSink sink(run.samples, run.stats);
    const ReadReport read = read_records(input.file, sink);
    if (read.error != 0) {
        return fail("cannot read " + name + ": " + os::error_text(read.error));
    }
    if (read.records_left_out) {
        std::fprintf(stderr, "peak_law: only the first %ld records of %s were read, as by morvel\n",
                     static_cast<long>(MAX_SAMPLES), name.c_str());
    }
    compute_statistics(run.samples, run.stats);
    const double sigma = run.stats.standard_deviation;
    if (run.samples.count == 0) {
        return fail(name +
                    ": no records were read (it must begin with a number), so there is "
                    "no law to give");
    }
    if (!(sigma > 0.0) || !std::isfinite(sigma)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", sigma);
        return fail(name + ": sigma is " + text +
                    " (a constant signal?), so peak heights in sigma have no law");
    }
    const law::Counts counts = law::count_up_crossings_and_maxima(run.samples.view());
    if (counts.maxima == 0) {
        return fail(name +
                    ": the signal has no maxima, so alpha (up-crossings per maximum) "
                    "is undefined");
    }
    const double alpha = law::irregularity_factor(counts);

    std::printf("# file = %s\n", name.c_str());
    std::printf("# records = %ld\n", static_cast<long>(run.samples.count));
    std::printf("# sigma = %.9g\n", sigma);
    std::printf("# up_crossings = %lld\n", static_cast<long long>(counts.up_crossings));
    std::printf("# maxima = %lld\n", static_cast<long long>(counts.maxima));
    std::printf("# alpha = %.6f\n", alpha);
    std::printf("# centre rayleigh rice\n");
    for (int k = 0; k < law::BINS; ++k) {
        std::printf("%.3f %.9e %.9e\n", law::bin_centre(k), law::rayleigh_bin_average(k),
                    law::rice_bin_average(k, alpha));
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return fail(std::string("could not write to standard output: ") + std::strerror(errno));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --help before any "--" answers whatever else the command line holds.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    std::string name;
    bool names_only = false;  // after "--"
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!names_only && argument == "--") {
            names_only = true;
        } else if (!names_only && argument.size() > 1 && argument[0] == '-') {
            return usage_error("unknown option '" + std::string(argument) + "'");
        } else {
            name = argument;
            ++files;
        }
    }
    if (files != 1) {
        return usage_error(files == 0 ? "no data file was given"
                                      : "one data file at most, not " + std::to_string(files));
    }
    if (name.empty()) {
        return usage_error("the data file name is empty");
    }
    return run(name);
}
