// peak_law run as a separate process (POSIX): its figures beside morvel's, its messages, and
// what it does when the file changes, is cut short or its outputs cannot be written.
#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/density.hpp"
#include "analysis/peaks.hpp"
#include "analysis/statistics.hpp"
#include "analysis/stores.hpp"
#include "front/density_file.hpp"
#include "law/density_svg.hpp"
#include "law/rayleigh_rice.hpp"
#include "law/recording_figures.hpp"
#include "law/sampled_law.hpp"
#include "law/whole_recording.hpp"
#include "tool_process.hpp"

namespace {

using namespace morvel::law;
using morvel::density_rows;
using morvel::density_text;
using morvel::MeanAndSigma;

// ---- The program ----

using morvel::test::Outcome;
namespace fs = std::filesystem;

// Runs peak_law in a fresh folder that holds the given data files.
class PeakLawProgram : public morvel::test::ToolTest {
  protected:
    PeakLawProgram() : ToolTest(PEAK_LAW_PATH) {}

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
};

// The value of a "# NAME = VALUE" header line, or "" if there is none.
std::string header_value(const std::string& out, const std::string& name) {
    std::istringstream lines(out);
    const std::string prefix = "# " + name + " = ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) {
            return line.substr(prefix.size());
        }
    }
    return "";
}

TEST_F(PeakLawProgram, HelpDocumentsTheCountsTheLawsAndTheFormat) {
    EXPECT_EQ(run({"/?"}).out, run({"--help"}).out);
    const Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: peak_law [--density FILE] [--svg FILE] DATA", 0), 0u);
    for (const char* text :
         {"up-crossing", "flat crest", "equal to 0", "# centre rayleigh rice sampled",
          "alpha is then taken as 1", "Phi2(h, h; rho)", "recording's own scatter",
          "independent_samples", "gaussian_kurtosis", "gaussian_crest_factor",
          "Gaussian signals only", "Quantised data", "pipes are refused", "any web browser",
          "Exit status"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
    // The limits below which there are no ranges, as the figures apply them.
    const auto said = [](const char* format, double limit) {
        char text[64];
        std::snprintf(text, sizeof text, format, limit);
        return std::string(text);
    };
    for (const std::string& limit :
         {said("fewer than %g cycles (zero up-crossings)", LEAST_CYCLES_PER_BLOCK),
          said("fewer than %g independent samples", LEAST_INDEPENDENT_SAMPLES),
          said("a correlation of %g or more", MOST_NEIGHBOUR_CORRELATION)}) {
        EXPECT_NE(r.out.find(limit), std::string::npos) << limit;
    }
}

TEST_F(PeakLawProgram, BadUsageExitsWithStatusTwoAndSaysWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    write("data.txt", "0 1\n1 -1\n2 1\n");
    fs::create_directory(dir_ / "sub");
    const Case cases[] = {
        {{}, "no data file was given"},
        {{"a.txt", "b.txt"}, "one data file at most, not 2"},
        {{"--colour", "a.txt"}, "unknown option '--colour'"},
        {{""}, "the data file name is empty"},
        {{"a.txt", "--svg"}, "--svg needs a value"},
        {{"--svg=", "a.txt"}, "--svg needs a file name"},
        {{"-s", "a.txt"}, "unknown option '-s'"},
        {{"--density", "", "a.txt"}, "--density needs a file name"},
        {{"--density", "x", "--svg", "x", "a.txt"}, "--density and --svg name the same file"},
        {{"--density", "a", "--svg", "./a", "a.txt"}, "--density and --svg name the same file"},
        {{"--density", "data.txt.out", "--svg", "sub/../data.txt.out", "data.txt"},
         "--density and --svg name the same file"},
        {{"--svg", "./data.txt", "data.txt"},
         "'./data.txt' is the data file data.txt, which writing would destroy"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, "peak_law: " + c.message + "\nTry 'peak_law --help' for the options.\n");
    }
    EXPECT_EQ(morvel::test::read_file(dir_ / "data.txt"), "0 1\n1 -1\n2 1\n");
}

// Data that give no law, or cannot be read twice: a clear message on one line and status 1,
// nothing on standard output, no file written.
TEST_F(PeakLawProgram, DataWithoutALawExitWithStatusOne) {
    struct Case {
        std::string name;
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        // As morvel says it, with what to do.
        {"empty.txt", "", "empty.txt holds no numbers. It is empty"},
        {"header.txt", "time accel\n0 1\n1 -1\n",
         "reading of header.txt stopped at line 1, column 1, where \"time\" is not a number; 0 "
         "records were read. It looks like an export with a header line"},
        {"constant.txt", "0 2\n1 2\n2 2\n3 2\n",
         "constant.txt: every sample is 2 G, a constant signal"},
        {"commas.txt", "0,1\n1,-1\n", "commas.txt: every sample is 0 G, a constant signal"},
        {"rising.txt", "0 1\n1 2\n2 3\n3 4\n", "rising.txt: the signal has no maxima"},
    };
    for (const Case& c : cases) {
        write(c.name, c.content);
        const Outcome r = run({"--density", "d.out", c.name});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err.rfind("peak_law: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "d.out")) << c.name;
    }
    for (const std::string name : {"absent.txt", "."}) {
        const Outcome r = run({name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err.rfind("peak_law: cannot read " + name + ": ", 0), 0u) << r.err;
    }
    // An output that cannot be made: nothing on standard output either.
    for (const char* option : {"--density", "--svg"}) {
        const Outcome r = run({option, "absent/out", EXAMPLES_DIR "/narrowband/narrowband.txt"});
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.out, "") << option;
        EXPECT_EQ(r.err, "peak_law: cannot create absent/out: No such file or directory.\n");
    }
    // Standard input and a pipe (a FIFO that nobody writes: opening it must not wait).
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const Outcome fifo = run({"fifo"});
    EXPECT_EQ(fifo.status, 1);
    EXPECT_EQ(fifo.err,
              "peak_law: fifo is a pipe or a terminal, not a file: the data are read "
              "twice, so save them to a file first\n");
    const Outcome dash = run({"-"});
    EXPECT_EQ(dash.status, 1);
    EXPECT_EQ(dash.err,
              "peak_law: '-' would be standard input, which cannot be read twice: give "
              "the name of a file\n");
}

// The numbers of the lines "# NAME = VALUE" and of the table, as peak_law prints them.
struct Printed {
    std::string problem;
    std::vector<std::array<double, 5>> table;  // centre rayleigh rice sampled
};
Printed parse_table(const std::string& out) {
    Printed printed;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line) && line != "# centre rayleigh rice sampled") {
        if (line.rfind("# ", 0) != 0) {
            printed.problem = "not a comment before the table: " + line;
            return printed;
        }
    }
    while (std::getline(lines, line)) {
        std::array<double, 5> row{};
        char rest = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf %lf%c", &row[0], &row[1], &row[2], &row[3],
                        &rest) != 4) {
            printed.problem = "not four numbers: " + line;
            return printed;
        }
        printed.table.push_back(row);
    }
    return printed;
}

// A signal of known counts, long enough to span several read blocks and ending in a lone time
// (one more sample of 0 G, as morvel reads it, and said as morvel says it, with status 3): the
// header and the 26 bins.
TEST_F(PeakLawProgram, WritesTheHeaderAndTheLawsOfTheMeasuredSignal) {
    // Each period -1, 1, 0.5, 1 has one up-crossing and two maxima: alpha = 0.5.
    constexpr int PERIODS = 5000;
    std::string text;
    int t = 0;
    for (int p = 0; p < PERIODS; ++p) {
        for (const char* a : {"-1", "1", "0.5", "1"}) {
            text += std::to_string(t++) + " " + a + "\n";
        }
    }
    text += std::to_string(t) + " -1\n" + std::to_string(t + 1) + "\n";
    ASSERT_GT(text.size(), 2u * 65536u);  // more than two read blocks
    write("data.txt", text);
    const Outcome r = run({"--", "data.txt"});
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err,
              "peak_law: the last record of data.txt has a time but no acceleration; it counts as "
              "0.0 G. If the file was cut short, copy it again; otherwise give that time its "
              "acceleration or delete it.\n");
    EXPECT_EQ(header_value(r.out, "file"), "data.txt");
    EXPECT_EQ(header_value(r.out, "records"), std::to_string(4 * PERIODS + 2));
    // The crests 1, 1 of each period, the troughs -1, and the last -1; 0 is no peak.
    EXPECT_EQ(header_value(r.out, "peaks"), std::to_string(3 * PERIODS));
    EXPECT_EQ(header_value(r.out, "up_crossings"), std::to_string(PERIODS));
    EXPECT_EQ(header_value(r.out, "maxima"), std::to_string(2 * PERIODS));
    EXPECT_EQ(header_value(r.out, "alpha"), "0.500000");
    for (const char* name : {"sigma", "r1", "r2", "skewness", "kurtosis", "crest_factor", "above_3",
                             "expected_above_3", "range_above_4"}) {
        EXPECT_NE(header_value(r.out, name), "") << name;
    }
    EXPECT_EQ(header_value(r.out, "above_3"), "0");

    const Printed printed = parse_table(r.out);
    ASSERT_EQ(printed.problem, "");
    ASSERT_EQ(printed.table.size(), static_cast<std::size_t>(BINS));
    const SampledLaw sampled(Correlations::from_lags(std::stod(header_value(r.out, "r1")),
                                                     std::stod(header_value(r.out, "r2"))));
    for (int k = 0; k < BINS; ++k) {
        const std::array<double, 5>& row = printed.table[static_cast<std::size_t>(k)];
        EXPECT_EQ(row[0], bin_centre(k));
        EXPECT_NEAR(row[1], rayleigh_bin_average(k), 1e-9 * rayleigh_bin_average(k));
        EXPECT_NEAR(row[2], rice_bin_average(k, 0.5), 1e-9 * rice_bin_average(k, 0.5));
        EXPECT_NEAR(row[3], sampled.bin_average(k), 1e-7 * sampled.bin_average(k) + 1e-300);
    }
}

// Noise on an offset far larger than itself (gravity under a small vibration): the running
// sums lose sigma's digits, to nan at 0.01 micro-G on 1 G. peak_law says so with both sigmas
// and ends with status 3, and its figures are those of the same noise without the offset (the
// accelerations minus the offset are exact, so both files hold the same noise); with no offset
// it says nothing.
TEST_F(PeakLawProgram, AnOffsetThatSpoilsTheRunningSumsIsSaidAndMeasuredAway) {
    struct Case {
        double rms;
        double offset;
    };
    for (const Case c : {Case{1e-6, 1.0}, {1e-7, 1.0}, {1e-8, 1.0}, {1e-3, 10.0}}) {
        std::mt19937 random(7);
        std::normal_distribution<double> gauss(0.0, c.rms);
        std::string on_offset;
        std::string without;
        for (int i = 0; i < 80'000; ++i) {
            const double x = c.offset + gauss(random);
            char line[80];
            std::snprintf(line, sizeof line, "%d %.17g\n", i, x);
            on_offset += line;
            std::snprintf(line, sizeof line, "%d %.17g\n", i, x - c.offset);
            without += line;
        }
        write("offset.txt", on_offset);
        write("noise.txt", without);
        const std::string name = std::to_string(c.rms) + " on " + std::to_string(c.offset);
        const Outcome noise = run({"--density", "noise.out", "noise.txt"});
        ASSERT_EQ(noise.status, 0) << name << ": " << noise.err;
        EXPECT_EQ(noise.err, "") << name;
        const Outcome r = run({"--density", "offset.out", "offset.txt"});
        ASSERT_EQ(r.status, 3) << name << ": " << r.err;
        EXPECT_EQ(r.err.rfind("peak_law: offset.txt: sigma from the running sums, as morvel "
                              "computes it, is " +
                                  header_value(r.out, "running_sigma") +
                                  " G, but the deviations of the samples from their mean give " +
                                  header_value(r.out, "sigma") + " G",
                              0),
                  0u)
            << r.err;
        EXPECT_NE(r.err.find("to have morvel's right, subtract the mean from the accelerations "
                             "first\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(header_value(r.out, "sigma"), header_value(r.out, "running_sigma")) << name;
        EXPECT_NEAR(std::stod(header_value(r.out, "sigma")),
                    std::stod(header_value(noise.out, "sigma")), 1e-7 * c.rms)
            << name;
        for (const char* figure : {"peaks", "ties", "up_crossings", "maxima", "alpha", "kurtosis",
                                   "crest_factor", "above_3", "above_4", "range_above_3"}) {
            EXPECT_EQ(header_value(r.out, figure), header_value(noise.out, figure))
                << name << ": " << figure;
        }
        EXPECT_GE(std::stod(header_value(r.out, "crest_factor")), 1.0) << name;
        EXPECT_EQ(morvel::test::read_file(dir_ / "offset.out"),
                  morvel::test::read_file(dir_ / "noise.out"))
            << name;
    }
}

// A sine at 333.3 Hz sampled at 1 kHz: its correlations at lags 1 and 2 put rho just below -1,
// which the sampled law takes as -1, with a notice and status 3. They are printed with 17
// digits, so the sampled law rebuilt from them is the one printed, bin by bin.
TEST_F(PeakLawProgram, RhoTakenIntoItsRangeIsSaidAndCorrelationsKeepTheirDigits) {
    std::string text;
    for (int i = 0; i < 20'000; ++i) {
        text += std::to_string(i) + " " +
                std::to_string(std::sin(2 * std::numbers::pi * 0.3333 * i)) + "\n";
    }
    write("sine.txt", text);
    const Outcome r = run({"sine.txt"});
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err.rfind("peak_law: sine.txt: rho, the correlation of a sample's two "
                          "neighbours given the sample, is estimated as -1.000",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("outside [-1, 1]; the sampled law takes -1 (a change of "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("a signal of a few exact frequencies"), std::string::npos) << r.err;
    const std::string lag1 = header_value(r.out, "r1");
    const std::string lag2 = header_value(r.out, "r2");
    for (const std::string& value : {lag1, lag2}) {
        // Every digit of the double: it reads back to the value that prints as it does.
        char again[40];
        std::snprintf(again, sizeof again, "%.17g", std::stod(value));
        EXPECT_EQ(value, again);
    }
    const Printed printed = parse_table(r.out);
    ASSERT_EQ(printed.problem, "");
    const SampledLaw sampled(Correlations::from_lags(std::stod(lag1), std::stod(lag2)));
    for (int k = 0; k < BINS; ++k) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.9e", sampled.bin_average(k));
        char seen[32];
        std::snprintf(seen, sizeof seen, "%.9e", printed.table[static_cast<std::size_t>(k)][3]);
        EXPECT_STREQ(seen, expected) << "bin " << k;
    }
}

// morvel run in the test's folder on DATA, its name given on standard input as typed.
Outcome run_morvel(const std::filesystem::path& dir, const std::string& data) {
    struct Morvel : morvel::test::ToolTest {
        Morvel() : ToolTest("/bin/sh") {}
        void TestBody() override {}
        Outcome start(const std::filesystem::path& folder, const std::string& name) {
            dir_ = folder;
            std::ofstream(folder / "name.txt") << name << "\n";
            return run({"-c", "exec \"$0\" < name.txt", MORVEL_PATH});
        }
    } morvel;
    return morvel.start(dir, data);
}

// For files within morvel's capacities the density is morvel.out, byte for byte: the same
// records, sums, mean, sigma and peaks, the same text. Files as users have them: the two
// examples, CR LF line ends, three numbers on a line, a lone time at the end, text that ends
// the reading, plateaus and ties of quantised data, exponents, a name with non-ASCII letters
// (morvel takes a name without blanks).
TEST_F(PeakLawProgram, DensityOfAFileWithinMorvelsCapacitiesIsMorvelsOut) {
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.25, 1.5);
    std::string quantised;
    std::string exponents;
    for (int i = 0; i < 30000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%d %.1f\n", i, std::round(gauss(random) * 4) / 4);
        quantised += line;
        std::snprintf(line, sizeof line, "%.6e\t%.17g\r\n", i * 1e-3, gauss(random) * 1e-3);
        exponents += line;
    }
    struct Case {
        std::string name;
        std::string content;
        // The estimate of the lag-1 correlation from a few samples that alternate can fall below
        // -1: no sampled law, and a note says so.
        bool no_sampled_law = false;
        // morvel says something on what it read (a lone time, text that ends the reading) and
        // ends with status 2.
        bool noticed = false;
    };
    const Case cases[] = {
        {"narrowband.txt", morvel::test::read_file(EXAMPLES_DIR "/narrowband/narrowband.txt")},
        {"broadband.txt", morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt")},
        {"quantised.txt", quantised},
        {"exponents.txt", exponents},
        {"three_a_line.txt", "0 1 1 -2 2\n 3 3 0.5 4 -1\n5 2 6 -3 7 1\n8 0\n"},
        {"lone_time.txt", "0 1\n1 -2\n2 3\n3 -1\n4 2\n5\n", true, true},
        {"Pr\xC3\xBC"
         "fstand-\xC3\xA4.txt",
         "0 1\n1 -2\n2 3\n3 -1\n4 2\n5 0\nend of run\n6 9\n", true, true},
    };
    for (const Case& c : cases) {
        write(c.name, c.content);
        const Outcome morvel = run_morvel(dir_, c.name);
        ASSERT_EQ(morvel.status, c.noticed ? 2 : 0) << c.name << ": " << morvel.err;
        const std::string expected = morvel::test::read_file(dir_ / "morvel.out");
        ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 27) << c.name;
        const Outcome r = run({"--density", "density.out", c.name});
        // A recording too short for its ranges says why in the last line, after the other
        // notices: the ranges are nan, and the status is 3, as for what reading stopped at.
        const bool ranged = header_value(r.out, "gaussian_kurtosis") != "nan nan";
        ASSERT_EQ(r.status, c.noticed || !ranged ? 3 : 0) << c.name << ": " << r.err;
        const std::string morvel_prefix = "morvel: ";
        ASSERT_EQ(morvel.err.rfind(morvel_prefix, 0), c.noticed ? 0u : std::string::npos)
            << morvel.err;
        std::size_t last = r.err.size();
        if (!ranged) {
            ASSERT_GE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            last = r.err.size() < 2 ? 0 : r.err.rfind('\n', r.err.size() - 2) + 1;
            EXPECT_EQ(r.err.find("peak_law: " + c.name + ": ", last), last) << r.err;
            EXPECT_NE(r.err.find("So there are no 95 % ranges", last), std::string::npos) << r.err;
            EXPECT_EQ(header_value(r.out, "range_above_3"), "nan nan") << c.name;
            EXPECT_EQ(header_value(r.out, "gaussian_crest_factor"), "nan nan") << c.name;
        }
        EXPECT_EQ(r.err.substr(0, last),
                  (c.noticed ? "peak_law: " + morvel.err.substr(morvel_prefix.size()) : "") +
                      (c.no_sampled_law ? "peak_law: " + c.name +
                                              ": r1 is -1.1600000000000001, for which the "
                                              "sampled law does not exist: its figures are nan\n"
                                        : ""))
            << c.name;
        EXPECT_EQ(morvel::test::read_file(dir_ / "density.out"), expected) << c.name;
        if (c.no_sampled_law) {
            EXPECT_EQ(header_value(r.out, "expected_above_3"), "nan") << c.name;
            EXPECT_EQ(header_value(r.out, "range_above_3"), "nan nan") << c.name;
            EXPECT_NE(r.out.find("0.125 1.230670621e-01 1.230670621e-01 nan\n"), std::string::npos)
                << r.out;
        }
        // The report's peak count and counts above 3 and 4 sigma are peak_law's too.
        for (const auto& [label, name] : {std::pair{"Total peaks = ", "peaks"},
                                          {"number of peaks > 3 sigma = ", "above_3"},
                                          {"number of peaks > 4 sigma = ", "above_4"}}) {
            const std::size_t at = morvel.out.find(label);
            ASSERT_NE(at, std::string::npos) << label << morvel.out;
            const std::size_t from = at + std::strlen(label);
            EXPECT_EQ(morvel.out.substr(from, morvel.out.find(' ', from) - from),
                      header_value(r.out, name))
                << c.name << " " << name;
        }
    }
}

// The value after `label` on morvel's report, up to the next blank.
std::string report_value(const std::string& report, const std::string& label) {
    const std::size_t at = report.find(label);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + label.size();
    return report.substr(from, report.find(' ', from) - from);
}

// Peaks of exactly 3 and 4 sigma: zeros, ones and minus ones, and 3, -3, 4, -4 give a mean of
// exactly 0 and a sigma of exactly 1 (the squares sum to the count). A peak counts
// above a height only strictly above it, in both programs: the ones at 4 sigma are above 3,
// none is above 4.
TEST_F(PeakLawProgram, PeaksOfExactlyThreeAndFourSigmaCountAboveNeither) {
    std::vector<double> samples = {0, 3, 0, -3, 0, 4, 0, -4, 0};
    for (int i = 0; i < 200; ++i) {
        samples.push_back(i % 2 == 0 ? 1.0 : -1.0);
    }
    samples.resize(250, 0.0);  // 46 zeros in all: 9 * 2 + 16 * 2 + 200 = 250 squares
    double sum = 0.0;
    double squares = 0.0;
    std::string text;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        sum += samples[i];
        squares += samples[i] * samples[i];
        text += std::to_string(i) + " " + std::to_string(static_cast<int>(samples[i])) + "\n";
    }
    ASSERT_EQ(sum, 0.0);
    ASSERT_EQ(squares, static_cast<double>(samples.size()));
    write("exact.txt", text);
    const Outcome morvel = run_morvel(dir_, "exact.txt");
    ASSERT_EQ(morvel.status, 0) << morvel.err;
    EXPECT_EQ(report_value(morvel.out, "Standard Deviation = "), "");  // the value is right-aligned
    EXPECT_NE(morvel.out.find("Standard Deviation =            1 \n"), std::string::npos)
        << morvel.out;
    EXPECT_EQ(report_value(morvel.out, "number of peaks > 3 sigma = "), "2");
    EXPECT_EQ(report_value(morvel.out, "number of peaks > 4 sigma = "), "0");
    const Outcome r = run({"exact.txt"});
    ASSERT_EQ(r.status, 3) << r.err;  // too short for ranges
    EXPECT_EQ(header_value(r.out, "sigma"), "1");
    EXPECT_EQ(header_value(r.out, "above_3"), "2");
    EXPECT_EQ(header_value(r.out, "above_4"), "0");
}

// A small signal on a large offset: the running sums' sigma, which morvel's figures are
// measured in, and the deviations' sigma (peak_law's) differ in digits the report may not
// print, yet a count or a density may differ all the same. Whenever any figure of morvel's
// differs from peak_law's, morvel says so, with the figures both ways, and ends with status 2;
// without the notice every figure is peak_law's.
TEST_F(PeakLawProgram, MorvelSaysWheneverTheRunningSumsSpoilAFigure) {
    int differed = 0;
    int counts_alone = 0;  // the report's sigma printed alike, a count otherwise
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937_64 random(seed);
        std::normal_distribution<double> gauss(0.0, seed % 2 == 0 ? 1e-5 : 1e-4);
        std::string text;
        for (int i = 0; i < 60'000; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%d %.17g\n", i, 1.0 + gauss(random));
            text += line;
        }
        write("offset.txt", text);
        const Outcome morvel = run_morvel(dir_, "offset.txt");
        const std::string morvel_out = morvel::test::read_file(dir_ / "morvel.out");
        const Outcome r = run({"--density", "whole.out", "offset.txt"});
        ASSERT_TRUE(r.status == 0 || r.status == 3) << r.err;
        const std::string whole = morvel::test::read_file(dir_ / "whole.out");
        bool differs = whole != morvel_out;
        for (const auto& [label, name] : {std::pair{"number of peaks > 3 sigma = ", "above_3"},
                                          {"number of peaks > 4 sigma = ", "above_4"}}) {
            const std::string mine = report_value(morvel.out, label);
            const std::string theirs = header_value(r.out, name);
            if (mine != theirs) {
                differs = true;
                EXPECT_NE(morvel.err.find(std::string(label).substr(0, std::strlen(label) - 3) +
                                          " would be " + theirs + " (not " + mine + ")"),
                          std::string::npos)
                    << seed << ": " << morvel.err;
            }
        }
        const double running = std::stod(header_value(r.out, "running_sigma"));
        const double sigma = std::stod(header_value(r.out, "sigma"));
        char printed[2][32];
        std::snprintf(printed[0], sizeof printed[0], "%.4g", running);
        std::snprintf(printed[1], sizeof printed[1], "%.4g", sigma);
        const bool sigma_alike = std::strcmp(printed[0], printed[1]) == 0;
        differs = differs || !sigma_alike;
        EXPECT_EQ(morvel.status, differs ? 2 : 0) << seed << ": " << morvel.err;
        EXPECT_EQ(morvel.err.find("the running sums lost sigma's digits") != std::string::npos,
                  differs)
            << seed << ": " << morvel.err;
        differed += differs ? 1 : 0;
        counts_alone += differs && sigma_alike ? 1 : 0;
    }
    // The seeds give both kinds: figures spoilt with sigma printed otherwise, and with sigma
    // printed alike (the notice's new reach), and figures that hold.
    EXPECT_GT(counts_alone, 0);
    EXPECT_LT(differed, 12);
}

// Past both of morvel's capacities the whole recording is read: 2,400,000 records holding
// 1,800,000 peaks. Each period -1, 1, 0.5, 1 (mean 0.375) has the crests 0.625, 0.625 and the
// trough -1.375 (0.125 is no peak); the first and the last sample are none.
TEST_F(PeakLawProgram, WholeRecordingPastBothCapacities) {
    constexpr std::int64_t PERIODS = 600'000;
    {
        std::ofstream data(dir_ / "long.txt", std::ios::binary);
        std::string block;
        for (std::int64_t p = 0; p < PERIODS; ++p) {
            block += "0 -1\n0 1\n0 0.5\n0 1\n";
            if (block.size() > 60000) {
                data << block;
                block.clear();
            }
        }
        data << block;
    }
    const Outcome r = run({"--density", "long.out", "long.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "peak_law: long.txt holds 2400000 records and 1799998 peaks, more records "
              "than morvel reads (2000000) and more peaks than morvel keeps (50000): these "
              "figures are of the whole recording\n");
    EXPECT_EQ(header_value(r.out, "records"), "2400000");
    EXPECT_EQ(header_value(r.out, "peaks"), std::to_string(3 * PERIODS - 2));
    EXPECT_EQ(header_value(r.out, "up_crossings"), std::to_string(PERIODS));
    EXPECT_EQ(header_value(r.out, "maxima"), std::to_string(2 * PERIODS - 1));

    // The density of those peaks: sigma from the sums as morvel forms them.
    double sum = 0.0;
    double squares = 0.0;
    for (std::int64_t p = 0; p < PERIODS; ++p) {
        for (const double a : {-1.0, 1.0, 0.5, 1.0}) {
            sum += a;
            squares += a * a;
        }
    }
    const double n = 4.0 * PERIODS;
    const double mean = sum / n;
    const double sigma = std::sqrt(squares / n - mean * mean);
    morvel::BinCounts bins{};
    bins[static_cast<std::size_t>(morvel::density_bin(std::fabs(1.0 - mean) / sigma))] +=
        2 * PERIODS - 1;
    bins[static_cast<std::size_t>(morvel::density_bin(std::fabs(-1.0 - mean) / sigma))] +=
        PERIODS - 1;
    EXPECT_EQ(morvel::test::read_file(dir_ / "long.out"),
              density_text(density_rows(bins, 3 * PERIODS - 2)));
}

// The picture: well-formed XML, drawn without error by a real renderer, the data file named in
// its title (escaped), the counts and the figures in its legend.
TEST_F(PeakLawProgram, DrawsAWellFormedSvg) {
    for (const char* tool : {"xmllint", "rsvg-convert"}) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << tool << " is not installed (Debian: libxml2-utils, librsvg2-bin)";
        }
    }
    const std::string name = "a&b <\xC3\xBC>.txt";
    write(name, morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt"));
    const Outcome r = run({"--svg=p.svg", name});  // --name=value, as every tool takes it
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = morvel::test::read_file(dir_ / "p.svg");
    for (const std::string& text :
         {std::string("Peak density of a&amp;b &lt;\xC3\xBC&gt;.txt"),
          std::string("20000 records, 11665 peaks"), std::string("Rice, alpha = 0.743"),
          std::string("sampled Gaussian (lag corr. -0.00744, 0.00555)"),
          std::string("kurtosis = 3.10"), std::string("logarithmic density"),
          std::string("peaks above 3 sigma: 68 (sampled law: 53.7, 95 % range 37 to 71);"),
          std::string("above 4 sigma: 1 (sampled law: 1.3, 95 % range 0 to 4)")}) {
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
    const std::string folder = dir_.string();
    EXPECT_EQ(std::system(("xmllint --noout '" + folder + "/p.svg'").c_str()), 0);
    EXPECT_EQ(
        std::system(("rsvg-convert -o '" + folder + "/p.png' '" + folder + "/p.svg'").c_str()), 0);
    const std::string png = morvel::test::read_file(dir_ / "p.png");
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// A malformed acceleration counts as 0.0 G, as morvel reads it: the figures of the file with 0
// there, said as morvel says it, with status 3.
TEST_F(PeakLawProgram, AnAccelerationCountedAsZeroIsNamed) {
    // The broadband example with the acceleration of its second line as "0", then as "-".
    const std::string example = morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt");
    const std::size_t line_2 = example.find('\n') + 1;
    const std::size_t blank = example.find(' ', line_2);
    const std::size_t end = example.find('\n', line_2);
    const std::string before = example.substr(0, blank + 1);
    const std::string after = example.substr(end);
    write("data.txt", before + "0" + after);
    const Outcome plain = run({"data.txt"});
    write("data.txt", before + "-" + after);
    const Outcome r = run({"data.txt"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "peak_law: the acceleration at line 2, column " + std::to_string(blank - line_2 + 2) +
                  " of data.txt, \"-\", is not a number; it counted as 0.0 G and reading went "
                  "on, so the figures include that 0.0. The number there is malformed or cut "
                  "short; correct it, or if the file was cut short in copying, copy it again.\n" +
                  plain.err);
    EXPECT_EQ(r.out, plain.out);
}

// ---- One file read once as it was, and outputs whole or as they were ----

// A file rewritten while peak_law pauses between its passes (at the FIFO that
// PEAK_LAW_TEST_GATE names, which the test holds): with as many records, or cut or grown, the
// figures are refused; left alone, they are those of a run without the pause.
TEST_F(PeakLawProgram, AFileWrittenBetweenThePassesGivesNoFigures) {
    const std::string narrow = morvel::test::read_file(EXAMPLES_DIR "/narrowband/narrowband.txt");
    const std::string broad = morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt");
    ASSERT_EQ(std::count(narrow.begin(), narrow.end(), '\n'),
              std::count(broad.begin(), broad.end(), '\n'));
    write("data.txt", narrow);
    const Outcome plain = run({"data.txt"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const struct {
        const char* what;
        std::string rewritten;  // what the file holds from between the passes on
        bool time_set_back;     // its time of writing set back to the old one
        bool refused;
    } cases[] = {
        {"left alone", narrow, false, false},
        {"as many records of another signal", broad, false, true},
        // The same size and time: the sums alone tell.
        {"one digit changed, the time set back",
         [&] {
             // The last digit of an acceleration halfway (a time's digits count for nothing).
             std::string text = narrow;
             const std::size_t digit = text.find('\n', text.size() / 2) - 1;
             text[digit] = text[digit] == '9' ? '8' : static_cast<char>(text[digit] + 1);
             return text;
         }(),
         true, true},
        {"grown by a record", narrow + "20000 0.5\n", false, true},
        {"cut by half", narrow.substr(0, narrow.size() / 2), false, true},
    };
    const fs::path gate = dir_ / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("data.txt", narrow);
        write("d.out", "earlier\n");
        const pid_t pid = start(PEAK_LAW_PATH, {"--density", "d.out", "data.txt"}, dir_,
                                [&] { ::setenv("PEAK_LAW_TEST_GATE", gate.c_str(), 1); });
        // Opening the gate for writing waits for peak_law, which opens it after pass 1.
        const int held = ::open(gate.c_str(), O_WRONLY);
        ASSERT_GE(held, 0);
        if (c.rewritten != narrow) {
            struct stat before {};
            ASSERT_EQ(::stat((dir_ / "data.txt").c_str(), &before), 0);
            // In place, as an editor without atomic saves or a logger writes it.
            std::ofstream(dir_ / "data.txt", std::ios::binary) << c.rewritten;
            if (c.time_set_back) {
                const timespec times[2] = {before.st_atim, before.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "data.txt").c_str(), times, 0), 0);
            }
        }
        ::close(held);  // pass 2 begins
        const Outcome r = finish(pid);
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err,
                      "peak_law: data.txt was written by another program while it was read, so "
                      "its two readings differ; no figures are given: run peak_law again once "
                      "the file is complete\n");
            EXPECT_EQ(morvel::test::read_file(dir_ / "d.out"), "earlier\n");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, plain.out);
        }
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) {
            ++files;
        }
        EXPECT_EQ(files, 5u) << "gate, data.txt, d.out, stdout, stderr";
    }
}

// A file cut short as pass 2 begins: whether the cut lands before a view is made, under a view
// (SIGBUS, for a mapped view), or after the pass, the run ends with a message and status 1,
// never by a signal, and no output is written.
TEST_F(PeakLawProgram, AFileCutShortWhileItIsReadGivesAMessageNotASignal) {
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) {
        text += std::to_string(i) + " " +
                (i % 3 == 0   ? "1.25"
                 : i % 3 == 1 ? "-0.5"
                              : "0.75") +
                "\n";
    }
    const fs::path gate = dir_ / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    for (int round = 0; round < 3; ++round) {
        write("data.txt", text);
        const pid_t pid = start(PEAK_LAW_PATH, {"--svg", "p.svg", "data.txt"}, dir_,
                                [&] { ::setenv("PEAK_LAW_TEST_GATE", gate.c_str(), 1); });
        const int held = ::open(gate.c_str(), O_WRONLY);
        ASSERT_GE(held, 0);
        ::close(held);  // pass 2 begins
        ASSERT_EQ(::truncate((dir_ / "data.txt").c_str(), static_cast<off_t>(text.size() / 3)), 0);
        const Outcome r = finish(pid);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.err ==
                        "peak_law: data.txt was cut short by another program while it was read; "
                        "no figures are given: run peak_law again once the file is complete\n" ||
                    r.err ==
                        "peak_law: data.txt was written by another program while it was read, so "
                        "its two readings differ; no figures are given: run peak_law again once "
                        "the file is complete\n")
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir_ / "p.svg"));
    }
}

// The outputs under a file-size limit in the child: each earlier file stays as it was and no
// part is left beside it; the names in the report have their control characters escaped.
TEST_F(PeakLawProgram, OutputsAreWholeOrAsTheyWere) {
    write("data.txt", morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt"));
    write("d.out", "earlier density\n");
    write("p.svg", "earlier picture\n");
    const Outcome r =
        finish(start(PEAK_LAW_PATH, {"--density", "d.out", "--svg", "p.svg", "data.txt"}, dir_, [] {
            const rlimit limit{2048, 2048};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "peak_law: cannot write p.svg: File too large. A file-size limit of the session "
              "(ulimit -f) or of its file system (FAT32 holds 4 GiB at most) takes no larger "
              "file: raise the limit, or give a name on another disk. p.svg is left as it "
              "was.\n");
    EXPECT_EQ(morvel::test::read_file(dir_ / "d.out"), "earlier density\n");
    EXPECT_EQ(morvel::test::read_file(dir_ / "p.svg"), "earlier picture\n");
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos)
            << entry.path();
    }
    // A name with a line feed and U+FFFF: one "# file =" line, and a picture that is XML.
    const std::string name = "two\nlines \xEF\xBF\xBF.txt";
    write(name, morvel::test::read_file(EXAMPLES_DIR "/broadband/broadband.txt"));
    const Outcome named = run({"--svg", "named.svg", name});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(header_value(named.out, "file"), "two\\x0Alines \xEF\xBF\xBF.txt");
    const std::string svg = morvel::test::read_file(dir_ / "named.svg");
    EXPECT_NE(svg.find("Peak density of two\\x0Alines \xEF\xBF\xBD.txt"), std::string::npos);
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout '" + dir_.string() + "/named.svg'").c_str()), 0);
    }
}

}  // namespace
