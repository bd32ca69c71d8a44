// Tests of the peak laws, of the counts behind the irregularity factor, and of peak_law run
// as a separate process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "peak_law_lib.hpp"
#include "tool_process.hpp"

namespace {

using namespace morvel::law;

// ---- Counting ----

struct CountCase {
    const char* name;
    std::vector<double> samples;
    std::int64_t up_crossings;
    std::int64_t maxima;
};

TEST(PeakLawCounts, UpCrossingsAndMaximaOfSmallSignals) {
    const CountCase cases[] = {
        {"empty", {}, 0, 0},
        {"one sample", {1}, 0, 0},
        {"alternating", {-1, 1, -1, 1, -1}, 2, 2},
        {"flat crest is one maximum", {-1, 2, 2, 2, -1}, 1, 1},
        {"flat crest from zero", {0, 2, 2, 2, 0}, 0, 1},
        {"zeros between a negative and a positive sample", {-1, 0, 0, 2, -1}, 1, 1},
        {"touching zero from below", {-1, 0, -1}, 0, 1},
        {"touching zero from above", {1, 0, 1}, 0, 0},
        {"negative maximum", {-3, -1, -3}, 0, 1},
        {"crest at the start", {3, 2, 1}, 0, 0},
        {"crest at the end", {-1, 2, 2}, 1, 0},
        {"stairs up then down", {0, 1, 1, 2, 2, 1}, 0, 1},
        {"dip in a crest", {2, 3, 3, 2.5, 3, 2}, 0, 2},
        {"small wiggle below zero", {-2, 1, -0.5, -0.25, -0.5, 1, -2}, 2, 3},
        {"all zero", {0, 0, 0, 0}, 0, 0},
    };
    for (const CountCase& c : cases) {
        const Counts counts = count_up_crossings_and_maxima(c.samples);
        EXPECT_EQ(counts.up_crossings, c.up_crossings) << c.name;
        EXPECT_EQ(counts.maxima, c.maxima) << c.name;
    }
}

// Between two up-crossings the signal must come down again through a maximum, so a record
// has at most one more up-crossing than maxima, whatever its ties and zeros.
TEST(PeakLawCounts, NeverMoreThanOneUpCrossingBeyondTheMaxima) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(-2, 2);  // many ties and zeros
    for (int trial = 0; trial < 20'000; ++trial) {
        std::vector<double> samples(static_cast<std::size_t>(2 + trial % 40));
        for (double& x : samples) {
            x = level(random);
        }
        const Counts counts = count_up_crossings_and_maxima(samples);
        ASSERT_LE(counts.up_crossings, counts.maxima + 1) << "trial " << trial;
    }
}

TEST(PeakLawCounts, IrregularityFactorIsUpCrossingsPerMaximumAtMostOne) {
    EXPECT_EQ(irregularity_factor({3, 4}), 0.75);
    EXPECT_EQ(irregularity_factor({0, 4}), 0.0);
    EXPECT_EQ(irregularity_factor({4, 4}), 1.0);
    EXPECT_EQ(irregularity_factor({5, 4}), 1.0);  // the record ends after an up-crossing
    EXPECT_TRUE(std::isnan(irregularity_factor({1, 0})));
}

// A finely sampled sine: one up-crossing and one maximum per cycle.
TEST(PeakLawCounts, SineHasAlphaOne) {
    std::vector<double> samples;
    for (int i = 0; i < 1000; ++i) {
        samples.push_back(std::sin(2 * std::numbers::pi * (i + 0.5) / 40.0 - 1.0));
    }
    const Counts counts = count_up_crossings_and_maxima(samples);
    EXPECT_EQ(counts.maxima, 25);
    EXPECT_EQ(counts.up_crossings, 25);
    EXPECT_EQ(irregularity_factor(counts), 1.0);
}

// ---- The laws ----

// Adaptive Simpson quadrature of f over [a, b] to an absolute error of about `tolerance`.
double integrate(const std::function<double(double)>& f, double a, double b, double tolerance) {
    const std::function<double(double, double, double, double, double, double, int)> step =
        [&](double lo, double hi, double f_lo, double f_mid, double f_hi, double whole, int depth) {
            const double mid = (lo + hi) / 2;
            const double f_left = f((lo + mid) / 2);
            const double f_right = f((mid + hi) / 2);
            const double left = (mid - lo) / 6 * (f_lo + 4 * f_left + f_mid);
            const double right = (hi - mid) / 6 * (f_mid + 4 * f_right + f_hi);
            if (depth > 40 || std::fabs(left + right - whole) < 15 * tolerance) {
                return left + right + (left + right - whole) / 15;
            }
            return step(lo, mid, f_lo, f_left, f_mid, left, depth + 1) +
                   step(mid, hi, f_mid, f_right, f_hi, right, depth + 1);
        };
    const double f_a = f(a);
    const double f_mid = f((a + b) / 2);
    const double f_b = f(b);
    return step(a, b, f_a, f_mid, f_b, (b - a) / 6 * (f_a + 4 * f_mid + f_b), 0);
}

// morvel's peak density under Rice's law: the maxima above zero and the minima below zero
// folded up.
double folded_rice(double x, double alpha) {
    return 2 * rice_density(x, alpha) / (1 + alpha);
}

constexpr double ALPHAS[] = {0.0, 0.3, 0.75, 0.95, 0.999, 0.9999995, 1.0};

TEST(PeakLaws, FoldedDensityHasUnitMassAndAllMaximaUnitMass) {
    for (const double alpha : ALPHAS) {
        const auto folded = [alpha](double x) { return folded_rice(x, alpha); };
        const auto all = [alpha](double x) { return rice_density(x, alpha); };
        // Pieces split at 0 and 1 so that the narrow Gaussian part near alpha = 1 is seen.
        const double folded_mass = integrate(folded, 0, 1, 1e-14) + integrate(folded, 1, 40, 1e-14);
        EXPECT_NEAR(folded_mass, 1.0, 1e-11) << alpha;
        const double below = integrate(all, -40, 0, 1e-14);
        const double above = integrate(all, 0, 1, 1e-14) + integrate(all, 1, 40, 1e-14);
        EXPECT_NEAR(below + above, 1.0, 1e-11) << alpha;
        EXPECT_NEAR(above, (1 + alpha) / 2, 1e-11) << alpha;
        EXPECT_NEAR(rice_tail(0, alpha), (1 + alpha) / 2, 1e-15) << alpha;
    }
}

TEST(PeakLaws, BinAveragesAreIntegralsOfTheDensityOverTheBin) {
    for (const double alpha : ALPHAS) {
        double written = 0.0;
        for (int k = 0; k < BINS; ++k) {
            const double a = bin_lower(k);
            const double integral = integrate([alpha](double x) { return folded_rice(x, alpha); },
                                              a, a + BIN_WIDTH, 1e-15);
            EXPECT_NEAR(rice_bin_average(k, alpha), integral / BIN_WIDTH, 1e-12)
                << "alpha " << alpha << " bin " << k;
            written += rice_bin_average(k, alpha) * BIN_WIDTH;
        }
        EXPECT_NEAR(written, 1 - rice_peaks_above(6.5, alpha), 1e-14) << alpha;
    }
    for (int k = 0; k < BINS; ++k) {
        const double a = bin_lower(k);
        const double integral =
            integrate([](double x) { return x * std::exp(-x * x / 2); }, a, a + BIN_WIDTH, 1e-15);
        EXPECT_NEAR(rayleigh_bin_average(k), integral / BIN_WIDTH, 1e-12) << k;
    }
}

TEST(PeakLaws, AlphaOneIsRayleighAndNearOneApproachesIt) {
    for (int k = 0; k < BINS; ++k) {
        EXPECT_NEAR(rice_bin_average(k, 1.0), rayleigh_bin_average(k), 1e-15) << k;
        EXPECT_NEAR(rice_bin_average(k, 1 - 1e-9), rayleigh_bin_average(k), 1e-8) << k;
        EXPECT_NEAR(rice_bin_average(k, 0.999), rayleigh_bin_average(k), 0.02) << k;
    }
    for (const double x : {0.0, 0.1, 1.0, 2.5, 6.0}) {
        EXPECT_NEAR(rice_density(x, 1.0), x * std::exp(-x * x / 2), 1e-16) << x;
    }
    EXPECT_EQ(rice_density(-1.0, 1.0), 0.0);  // no maximum lies below 0
    EXPECT_EQ(rice_peaks_above(3.0, 1.0), rayleigh_above(3.0));
}

TEST(PeakLaws, AlphaZeroIsTheHalfNormalLaw) {
    for (int k = 0; k < BINS; ++k) {
        const double a = bin_lower(k);
        const double b = a + BIN_WIDTH;
        const double half_normal =
            (std::erf(b / std::numbers::sqrt2) - std::erf(a / std::numbers::sqrt2)) / BIN_WIDTH;
        EXPECT_NEAR(rice_bin_average(k, 0.0), half_normal, 1e-15) << k;
    }
}

// Values computed independently to 25 digits (the density from its formula, the fractions
// above t by numerical integration of the density).
TEST(PeakLaws, KnownValues) {
    struct Point {
        double alpha;
        double x;
        double density;
    };
    const Point densities[] = {
        {0.75, 0.5, 0.4347917746534590331673468},  {0.75, 1.5, 0.3691530660196035685791158},
        {0.75, 3.0, 0.02499587483141282585225368}, {0.3, 1.0, 0.3331262467333841061169866},
        {0.3, -1.0, 0.1511670488195940790358467},
    };
    for (const Point& p : densities) {
        EXPECT_NEAR(rice_density(p.x, p.alpha), p.density, 1e-15) << p.alpha << " " << p.x;
    }
    const Point above[] = {
        {0.75, 3.0, 0.009522091144391177023611933},
        {0.75, 4.0, 0.0002875394104189131650490933},
        {0.5, 1.0, 0.4558614696153904403272704},
        {0.9, 2.0, 0.1282123946055259495486748},
    };
    for (const Point& p : above) {
        EXPECT_NEAR(rice_peaks_above(p.x, p.alpha), p.density, 1e-15 + 1e-13 * p.density)
            << p.alpha << " " << p.x;
    }
    EXPECT_NEAR(rayleigh_above(3.0), 0.0111089965382423, 1e-15);
}

// ---- The program ----

using morvel::test::Outcome;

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

TEST_F(PeakLawProgram, HelpDocumentsTheCountsAndTheFormat) {
    const Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: peak_law DATA", 0), 0u);
    for (const char* text : {"up-crossing", "flat crest", "equal to 0", "# centre rayleigh rice",
                             "alpha is then taken as 1", "Exit status"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
}

TEST_F(PeakLawProgram, BadUsageExitsWithStatusTwoAndSaysWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "no data file was given"},
        {{"a.txt", "b.txt"}, "one data file at most, not 2"},
        {{"--colour", "a.txt"}, "unknown option '--colour'"},
        {{""}, "the data file name is empty"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, "peak_law: " + c.message + "\nTry 'peak_law --help'.\n");
    }
}

// Data that give no law: a clear message on one line and status 1, nothing on standard output.
TEST_F(PeakLawProgram, DataWithoutALawExitWithStatusOne) {
    struct Case {
        std::string name;
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        {"empty.txt", "", "no records were read"},
        {"header.txt", "time accel\n0 1\n1 -1\n", "no records were read"},
        {"constant.txt", "0 2\n1 2\n2 2\n3 2\n", "sigma is 0"},
        {"commas.txt", "0,1\n1,-1\n", "sigma is 0"},
        {"rising.txt", "0 1\n1 2\n2 3\n3 4\n", "the signal has no maxima"},
    };
    for (const Case& c : cases) {
        write(c.name, c.content);
        const Outcome r = run({c.name});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err.rfind("peak_law: " + c.name + ": " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    for (const std::string name : {"absent.txt", "."}) {
        const Outcome r = run({name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err.rfind("peak_law: cannot read " + name + ": ", 0), 0u) << r.err;
    }
}

// A signal of known counts, long enough to span several read blocks and ending in a lone time
// (one more sample of 0 G, as morvel reads it): the header and the 26 bins.
TEST_F(PeakLawProgram, WritesTheHeaderAndTheLawsOfTheMeasuredAlpha) {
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
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(header_value(r.out, "file"), "data.txt");
    EXPECT_EQ(header_value(r.out, "records"), std::to_string(4 * PERIODS + 2));
    EXPECT_EQ(header_value(r.out, "up_crossings"), std::to_string(PERIODS));
    EXPECT_EQ(header_value(r.out, "maxima"), std::to_string(2 * PERIODS));
    EXPECT_EQ(header_value(r.out, "alpha"), "0.500000");
    EXPECT_NE(header_value(r.out, "sigma"), "");

    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line) && line != "# centre rayleigh rice") {
        ASSERT_EQ(line.rfind("# ", 0), 0u) << line;
    }
    ASSERT_EQ(line, "# centre rayleigh rice");
    for (int k = 0; k < BINS; ++k) {
        ASSERT_TRUE(std::getline(lines, line)) << "bin " << k;
        double centre = 0.0;
        double rayleigh = 0.0;
        double rice = 0.0;
        char rest = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf%c", &centre, &rayleigh, &rice, &rest), 3)
            << line;
        EXPECT_EQ(centre, bin_centre(k));
        EXPECT_NEAR(rayleigh, rayleigh_bin_average(k), 1e-9 * rayleigh_bin_average(k));
        EXPECT_NEAR(rice, rice_bin_average(k, 0.5), 1e-9 * rice_bin_average(k, 0.5));
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
}

}  // namespace
