// The science check: morvel's peak density against laws whose answer is known, on Gaussian
// signals made by make_signal and analysed by the real morvel binary; peak_law, run on the
// same file, gives each signal's irregularity factor and Rice's law for it.
//
// Narrowband noise: the envelope of a narrowband Gaussian signal follows the Rayleigh law,
// so its peaks (in sigma) have the density x exp(-x^2/2), the bin (a, b] holds the fraction
// exp(-a^2/2) - exp(-b^2/2), and the fraction above t is exp(-t^2/2).
//
// Broadband (white) noise: independent Gaussian samples. A sample x is a crest when both
// neighbours lie below it and x > 0, which has probability phi(x) Phi(x)^2 dx, and troughs
// mirror crests; over x > 0 this integrates to (1 - 1/8) / 3 = 7/24. The peak height density
// is therefore (24/7) phi(x) Phi(x)^2: the bin (a, b] holds (8/7) (Phi(b)^3 - Phi(a)^3) and
// the fraction above t is (8/7) (1 - Phi(t)^3), 0.00462 at t = 3, well below Rayleigh's
// 0.01111.
//
// Bimodal noise (two narrow bands of equal strength at f and 4f, 25 samples per cycle of the
// upper one): a smooth Gaussian signal of clearly broad band, with about 0.75 zero
// up-crossings per maximum. Rice's law for that irregularity factor alpha, as peak_law
// measures it on the same record, gives its peak density; Rayleigh's law is far off in the
// low bins, where the many small maxima between the zero crossings lie.
//
// Neighbouring peaks of a narrowband signal are strongly correlated (the envelope moves
// slowly), so 50,000 peaks carry far less information than 50,000 independent draws: the
// tolerances below come from the spread measured over 40 seeds with
//     science_test --measure narrowband 1 40
//     science_test --measure broadband 1 40
//     science_test --measure bimodal 1 40
// which run exactly the signals that the tests run, on other seeds than the tests use; the
// figures are beside the tolerances.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int BINS = 26;  // the written bins, centres 0.125 to 6.375
constexpr double WIDTH = 0.25;

// ---- The laws ----

double normal_cdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// Average density over (a, b] of the Rayleigh law x exp(-x^2/2).
double rayleigh_bin(int k) {
    const double a = k * WIDTH;
    const double b = a + WIDTH;
    return (std::exp(-a * a / 2) - std::exp(-b * b / 2)) / WIDTH;
}

double rayleigh_above(double t) {
    return std::exp(-t * t / 2);
}

// Average density over (a, b] of the peak law of white Gaussian noise, (24/7) phi Phi^2.
double white_bin(int k) {
    const double a = k * WIDTH;
    const double b = a + WIDTH;
    return 8.0 / 7.0 * (std::pow(normal_cdf(b), 3) - std::pow(normal_cdf(a), 3)) / WIDTH;
}

double white_above(double t) {
    return 8.0 / 7.0 * (1.0 - std::pow(normal_cdf(t), 3));
}

// ---- The signals ----

// An RMS of 2 about an offset of 3: a peak measured from zero instead of the mean, or a sigma
// taken without removing the mean (sqrt(2^2 + 3^2) instead of 2), is far off the law.
std::vector<std::string> narrowband(unsigned seed) {
    // Two cascaded resonators, Q 12.5 each (pole radius 0.995), 50 samples per cycle: about
    // 2 peaks per 50 samples, so the 50,000 kept peaks come from the first 1,250,000 samples.
    return {"--kind", "narrowband", "--records", "1300000", "--rms",
            "2",      "--offset",   "3",         "--seed",  std::to_string(seed)};
}

std::vector<std::string> bimodal(unsigned seed) {
    // Bands at 10 and 40 Hz at 1000 samples per second; about 0.068 peaks per sample, so the
    // 41,000 peaks of 600,000 records all stay in the store and peak_law's alpha describes
    // the very samples that the peaks come from.
    return {"--kind", "bimodal",  "--records", "600000", "--rms",
            "2",      "--offset", "3",         "--seed", std::to_string(seed)};
}

std::vector<std::string> broadband(unsigned seed) {
    // 7 of 12 samples are peaks, so the 50,000 kept peaks come from the first 86,000 samples.
    return {"--kind", "broadband", "--records", "100000", "--rms",
            "2",      "--offset",  "3",         "--seed", std::to_string(seed)};
}

// ---- Running the programs ----

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "morvel-science-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Runs `program` with `arguments` in `folder`, in a session of its own (no controlling
// terminal, so morvel does not wait for a key), with standard input, output and error
// redirected to the named files there. Returns the exit status, or -1 if it did not exit.
int run(const std::string& program, const std::vector<std::string>& arguments,
        const fs::path& folder, const char* input, const char* output, const char* errors) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::cout.flush();
    const pid_t child = fork();
    if (child == 0) {
        const auto redirect = [](const char* name, int flags, int target) {
            const int fd = open(name, flags, 0644);
            if (fd < 0 || dup2(fd, target) < 0) {
                _exit(126);
            }
            close(fd);
        };
        if (chdir(folder.c_str()) != 0 || setsid() < 0) {
            _exit(126);
        }
        redirect(input, O_RDONLY, STDIN_FILENO);
        redirect(output, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
        redirect(errors, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

long report_value(const std::string& report, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(report, match, std::regex(label + " = ([0-9]+) \n"))) {
        return -1;
    }
    return std::stol(match[1]);
}

// The densities of a file in morvel.out's format, or what is wrong with it.
std::string read_density(const std::string& text, std::array<double, BINS>& density) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    if (line != "           0 0") {
        return "the density file starts with '" + line + "'";
    }
    for (int k = 0; k < BINS; ++k) {
        double centre = -1.0;
        if (!std::getline(lines, line) ||
            std::sscanf(line.c_str(), "%lf %lf", &centre, &density[k]) != 2 ||
            centre != k * WIDTH + WIDTH / 2) {
            return "density file line " + std::to_string(k + 2) + " is '" + line + "'";
        }
    }
    if (std::getline(lines, line)) {
        return "the density file has more than 27 lines";
    }
    return "";
}

// What peak_law prints for a data file: its irregularity factor, correlations and the three
// laws per bin, and the density of all its peaks.
struct LawTable {
    std::string problem;  // empty when peak_law ran and its output parsed
    double alpha = -1.0;
    double lag1 = 2.0;
    double lag2 = 2.0;
    long peaks = -1;
    std::array<double, BINS> rayleigh{};
    std::array<double, BINS> rice{};
    std::array<double, BINS> sampled{};
    std::array<double, BINS> density{};  // of the whole recording
    double rice_above3 = -1.0;  // the fraction of peaks above 3 sigma, from the bins above 3
    // The figures with a 95 % range: above 3 and 4 sigma, the kurtosis, the crest factor.
    std::array<double, 4> figure{-1.0, -1.0, -1.0, -1.0};
    std::array<double, 4> low{};
    std::array<double, 4> high{};
    bool ranged = true;  // false: peak_law said the recording is too short for ranges
};

// Runs peak_law on `data` (a path relative to `folder`, or absolute) in `folder`.
LawTable peak_laws(const fs::path& folder, const std::string& data) {
    LawTable laws;
    const int status = run(PEAK_LAW_PATH, {"--density", "whole.out", data}, folder, "/dev/null",
                           "laws.txt", "laws.err");
    // A recording too short for ranges is told on one line, with status 3, its ranges nan.
    const std::string said = read_file(folder / "laws.err");
    laws.ranged = said.find("So there are no 95 % ranges") == std::string::npos;
    if (status != 0 &&
        !(status == 3 && !laws.ranged && std::count(said.begin(), said.end(), '\n') == 1)) {
        laws.problem =
            "peak_law failed (" + std::to_string(status) + "): " + read_file(folder / "laws.err");
        return laws;
    }
    std::istringstream lines(read_file(folder / "laws.txt"));
    std::string line;
    while (std::getline(lines, line) && line != "# centre rayleigh rice sampled") {
        std::sscanf(line.c_str(), "# alpha = %lf", &laws.alpha);
        std::sscanf(line.c_str(), "# r1 = %lf", &laws.lag1);
        std::sscanf(line.c_str(), "# r2 = %lf", &laws.lag2);
        std::sscanf(line.c_str(), "# peaks = %ld", &laws.peaks);
        std::sscanf(line.c_str(), "# above_3 = %lf", &laws.figure[0]);
        std::sscanf(line.c_str(), "# range_above_3 = %lf %lf", &laws.low[0], &laws.high[0]);
        std::sscanf(line.c_str(), "# above_4 = %lf", &laws.figure[1]);
        std::sscanf(line.c_str(), "# range_above_4 = %lf %lf", &laws.low[1], &laws.high[1]);
        std::sscanf(line.c_str(), "# kurtosis = %lf", &laws.figure[2]);
        std::sscanf(line.c_str(), "# gaussian_kurtosis = %lf %lf", &laws.low[2], &laws.high[2]);
        std::sscanf(line.c_str(), "# crest_factor = %lf", &laws.figure[3]);
        std::sscanf(line.c_str(), "# gaussian_crest_factor = %lf %lf", &laws.low[3], &laws.high[3]);
    }
    for (int k = 0; k < BINS; ++k) {
        double centre = -1.0;
        if (!std::getline(lines, line) ||
            std::sscanf(line.c_str(), "%lf %lf %lf %lf", &centre, &laws.rayleigh[k], &laws.rice[k],
                        &laws.sampled[k]) != 4 ||
            centre != k * WIDTH + WIDTH / 2) {
            laws.problem = "peak_law line for bin " + std::to_string(k) + " is '" + line + "'";
            return laws;
        }
    }
    if (!(laws.alpha >= 0.0 && laws.alpha <= 1.0) || !(std::fabs(laws.lag1) < 1.0) ||
        !(std::fabs(laws.lag2) <= 1.0) || laws.peaks <= 0) {
        laws.problem = "peak_law gave no alpha in [0, 1], r1, r2 or peaks";
        return laws;
    }
    laws.problem = read_density(read_file(folder / "whole.out"), laws.density);
    // Bins 12 to 25 cover (3, 6.5]; beyond 6.5 Rice's law, like Rayleigh's, holds next to
    // nothing (below 1e-9).
    laws.rice_above3 = 0.0;
    for (int k = 12; k < BINS; ++k) {
        laws.rice_above3 += laws.rice[k] * WIDTH;
    }
    return laws;
}

struct Analysis {
    std::string problem;  // empty when the programs ran and their output parsed
    int status = -1;
    std::string errors;  // morvel's standard error
    long samples = -1;
    long peaks = -1;
    long above3 = -1;
    long above4 = -1;
    std::array<double, BINS> density{};
    LawTable laws;  // peak_law on the same signal

    double fraction_above3() const {
        return static_cast<double>(above3) / static_cast<double>(peaks);
    }
    double fraction_above4() const {
        return static_cast<double>(above4) / static_cast<double>(peaks);
    }
};

// Makes the signal with make_signal, runs morvel and peak_law on it in a fresh folder, and
// reads the report, morvel.out and the laws.
Analysis analyse(const std::vector<std::string>& signal) {
    Analysis result;
    const TempDir dir;
    std::vector<std::string> arguments = signal;
    arguments.insert(arguments.end(), {"--output", "signal.txt"});
    { std::ofstream(dir.path() / "name.txt") << "signal.txt\n"; }
    if (run(MAKE_SIGNAL_PATH, arguments, dir.path(), "/dev/null", "made.txt", "made.err") != 0) {
        result.problem = "make_signal failed: " + read_file(dir.path() / "made.err");
        return result;
    }
    result.status = run(MORVEL_PATH, {}, dir.path(), "name.txt", "report.txt", "errors.txt");
    result.errors = read_file(dir.path() / "errors.txt");
    const std::string report = read_file(dir.path() / "report.txt");
    result.samples = report_value(report, "Total samples");
    result.peaks = report_value(report, "Total peaks");
    result.above3 = report_value(report, "number of peaks > 3 sigma");
    result.above4 = report_value(report, "number of peaks > 4 sigma");
    if (result.samples < 0 || result.peaks <= 0 || result.above3 < 0 || result.above4 < 0) {
        result.problem = "unexpected report:\n" + report;
        return result;
    }

    result.problem = read_density(read_file(dir.path() / "morvel.out"), result.density);
    if (!result.problem.empty()) {
        return result;
    }
    result.laws = peak_laws(dir.path(), "signal.txt");
    result.problem = result.laws.problem;
    return result;
}

// The largest |density - law| over the written bins, and the bin where it occurs.
struct Deviation {
    double largest = 0.0;
    int bin = 0;
};

Deviation largest_deviation(const Analysis& analysis, const std::function<double(int)>& law) {
    Deviation deviation;
    for (int k = 0; k < BINS; ++k) {
        const double d = std::fabs(analysis.density[k] - law(k));
        if (d > deviation.largest) {
            deviation = {d, k};
        }
    }
    return deviation;
}

double written_fraction(const Analysis& analysis) {
    double sum = 0.0;
    for (const double d : analysis.density) {
        sum += d * WIDTH;
    }
    return sum;
}

// Every written density lies within `tolerance` of the law's bin average.
void expect_densities_near(const Analysis& run, const std::function<double(int)>& law,
                           double tolerance) {
    for (int k = 0; k < BINS; ++k) {
        EXPECT_NEAR(run.density[k], law(k), tolerance)
            << "bin centred at " << k * WIDTH + WIDTH / 2 << " sigma";
    }
}

// ---- The tests ----

// Narrowband, measured over seeds 1 to 40 (science_test --measure narrowband 1 40):
//   largest |density - Rayleigh bin average|: mean 0.0184, sd 0.0061, range 0.0080 to 0.0284
//   fraction above 3 sigma: mean 0.01108, sd 0.00123, range 0.0094 to 0.0149 (law 0.01111;
//     50,000 independent draws would give an sd of 0.00047: the peaks are correlated)
//   fraction above 4 sigma: mean 0.00035, sd 0.00021, range 0.00002 to 0.00092 (law 0.00034;
//     about 17 peaks, so this check is loose and mostly bounds the tail from above)
// Each tolerance is about 4 sd beyond the measured mean. For scale: a bin shifted by one moves
// some density by 0.22, and a sigma 10 % off moves one by 0.08, and the fraction above 3 sigma
// to 0.0043 or 0.024.
constexpr double NARROWBAND_DENSITY_TOLERANCE = 0.045;
constexpr double NARROWBAND_ABOVE3_TOLERANCE = 0.005;
constexpr double NARROWBAND_ABOVE4_TOLERANCE = 0.0009;
// Its irregularity factor (peak_law): mean 0.99682, sd 0.00032, range 0.9960 to 0.9977; the
// narrowband example, 20,000 records of the same kind, gives 0.99499 (397 up-crossings, 399
// maxima).
constexpr double NARROWBAND_LEAST_ALPHA = 0.99;

// Broadband, measured over seeds 1 to 40 (science_test --measure broadband 1 40):
//   largest |density - white-noise bin average|: mean 0.0098, sd 0.0029, range 0.0036 to 0.0164
//   fraction above 3 sigma: mean 0.00463, sd 0.00026, range 0.00418 to 0.00540 (law 0.00462;
//     here the binomial sd, 0.00030, fits: neighbouring peaks of white noise are nearly
//     independent)
// Tolerances again about 4 sd beyond the mean. "Fewer than Rayleigh" is taken as below 0.6 of
// Rayleigh's 0.01111: 7 sd above the white-noise mean, 3.6 sd below the narrowband one.
constexpr double BROADBAND_DENSITY_TOLERANCE = 0.022;
constexpr double BROADBAND_ABOVE3_TOLERANCE = 0.0011;
constexpr double FEWER_THAN_RAYLEIGH = 0.6;

// Bimodal, measured over seeds 1 to 40 (science_test --measure bimodal 1 40):
//   alpha: mean 0.7452, sd 0.0081, range 0.7237 to 0.7602 (0.7498 for the continuous
//     signal with infinitely narrow bands)
//   largest |density - Rice bin average for the measured alpha|: mean 0.0140, sd 0.0044,
//     range 0.0069 to 0.0235
//   largest |density - Rayleigh bin average|: mean 0.2337, sd 0.0075, range 0.2190 to 0.2511,
//     always in the lowest bin (density near 0.36 against Rayleigh's 0.12)
//   |fraction above 3 sigma - Rice's|: mean 0.00071, sd 0.00049, at most 0.00168 (the
//     fraction itself 0.00915 +- 0.00081, Rice's about 0.0095)
// Tolerances about 4 sd beyond the mean. "Clearly outside Rayleigh" is a largest deviation
// above 0.15: 11 sd below the measured mean and nearly 5 times the Rice tolerance.
constexpr double BIMODAL_ALPHA = 0.75;
constexpr double BIMODAL_ALPHA_TOLERANCE = 0.04;
constexpr double BIMODAL_DENSITY_TOLERANCE = 0.032;
constexpr double BIMODAL_ABOVE3_TOLERANCE = 0.0027;
constexpr double BIMODAL_OFF_RAYLEIGH = 0.15;

class Science : public ::testing::TestWithParam<unsigned> {};

TEST_P(Science, NarrowbandPeaksFollowTheRayleighLaw) {
    const Analysis run = analyse(narrowband(GetParam()));
    ASSERT_EQ(run.problem, "");
    EXPECT_EQ(run.samples, 1'300'000);
    // The signal holds more peaks than the store; the first 50,000 are kept and the limit is
    // reported, with status 2.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.peaks, 50'000);
    EXPECT_NE(run.errors.find("peak store filled up at 50000 peaks"), std::string::npos)
        << run.errors;
    expect_densities_near(run, rayleigh_bin, NARROWBAND_DENSITY_TOLERANCE);
    EXPECT_NEAR(run.fraction_above3(), rayleigh_above(3.0), NARROWBAND_ABOVE3_TOLERANCE);
    EXPECT_NEAR(run.fraction_above4(), rayleigh_above(4.0), NARROWBAND_ABOVE4_TOLERANCE);
    EXPECT_GT(run.laws.alpha, NARROWBAND_LEAST_ALPHA);
    // No Gaussian peak reaches 6.5 sigma here: the written bins hold all the peaks.
    EXPECT_NEAR(written_fraction(run), 1.0, 1e-3);
}

TEST_P(Science, BroadbandPeaksFollowTheWhiteNoiseLawNotRayleigh) {
    const Analysis run = analyse(broadband(GetParam()));
    ASSERT_EQ(run.problem, "");
    EXPECT_EQ(run.samples, 100'000);
    // More peaks than the store holds: the notice, and status 2.
    EXPECT_EQ(run.peaks, 50'000);
    EXPECT_NE(run.errors.find("peak store filled up at 50000 peaks"), std::string::npos)
        << run.errors;
    EXPECT_EQ(run.status, 2);
    // Far fewer peaks above 3 sigma than Rayleigh predicts, and far more low peaks: the
    // density is not forced to Rayleigh.
    EXPECT_LT(run.fraction_above3(), FEWER_THAN_RAYLEIGH * rayleigh_above(3.0));
    EXPECT_GT(run.density[0], 2 * rayleigh_bin(0));
    expect_densities_near(run, white_bin, BROADBAND_DENSITY_TOLERANCE);
    EXPECT_NEAR(run.fraction_above3(), white_above(3.0), BROADBAND_ABOVE3_TOLERANCE);
    EXPECT_NEAR(written_fraction(run), 1.0, 1e-3);
}

TEST_P(Science, BimodalPeaksFollowRicesLawForTheirAlphaNotRayleigh) {
    const Analysis run = analyse(bimodal(GetParam()));
    ASSERT_EQ(run.problem, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.samples, 600'000);
    // Every peak is kept, so the density and alpha describe the same samples.
    EXPECT_LT(run.peaks, 50'000);
    EXPECT_EQ(run.errors, "");
    EXPECT_NEAR(run.laws.alpha, BIMODAL_ALPHA, BIMODAL_ALPHA_TOLERANCE);
    expect_densities_near(
        run, [&run](int k) { return run.laws.rice[k]; }, BIMODAL_DENSITY_TOLERANCE);
    for (int k = 0; k < BINS; ++k) {
        // peak_law's Rayleigh column is this test's own law.
        EXPECT_NEAR(run.laws.rayleigh[k], rayleigh_bin(k), 1e-9 * rayleigh_bin(k)) << k;
    }
    EXPECT_GT(largest_deviation(run, rayleigh_bin).largest, BIMODAL_OFF_RAYLEIGH);
    EXPECT_GT(run.density[0], 2 * rayleigh_bin(0));
    EXPECT_NEAR(run.fraction_above3(), run.laws.rice_above3, BIMODAL_ABOVE3_TOLERANCE);
    EXPECT_NEAR(written_fraction(run), 1.0, 1e-3);
}

// The bundled narrowband example is close to Rayleigh's end of Rice's laws.
TEST(Examples, NarrowbandExampleHasAlphaNearOne) {
    const TempDir dir;
    const LawTable laws = peak_laws(dir.path(), EXAMPLES_DIR "/narrowband/narrowband.txt");
    ASSERT_EQ(laws.problem, "");
    EXPECT_GT(laws.alpha, NARROWBAND_LEAST_ALPHA);
}

// Seeds that the tolerances were not measured on.
INSTANTIATE_TEST_SUITE_P(Seeds, Science, ::testing::Values(101u, 102u));

// ---- The law of the sampled signal, over the whole recording ----
//
// peak_law reads the whole recording, finds all of its peaks (--density) and gives the law of
// the sampled Gaussian signal for its correlations at lags 1 and 2. Four signals: white noise
// sampled at its own rate, a coloured broadband noise (the resonators with Q 1 at a fifth of
// the sampling rate: neither white nor finely sampled, alpha near 0.79), the narrowband noise and
// the bimodal noise above. The deviation is taken over the bins where the sampled law expects at
// least 20 peaks.

std::vector<std::string> coloured(unsigned seed) {
    return {
        "--kind", "narrowband", "--q", "1",        "--frequency", "200",    "--records",
        "200000", "--rms",      "2",   "--offset", "3",           "--seed", std::to_string(seed)};
}

struct SampledKind {
    const char* name;
    std::vector<std::string> (*signal)(unsigned);
};
constexpr SampledKind SAMPLED_KINDS[] = {
    {"white", broadband}, {"coloured", coloured}, {"narrowband", narrowband}, {"bimodal", bimodal}};

// Narrowband noise as make_signal makes it by default, 20,000 records: some 110 independent
// samples, blocks of 20 cycles; a few recordings of it have no ranges.
std::vector<std::string> short_narrowband(unsigned seed) {
    return {"--kind", "narrowband", "--records", "20000", "--seed", std::to_string(seed)};
}

constexpr double ENOUGH_PEAKS = 20.0;

// The largest |whole-recording density - law| over the bins with enough peaks.
double largest_sampled_deviation(const LawTable& laws, const std::array<double, BINS>& law) {
    double largest = 0.0;
    for (int k = 0; k < BINS; ++k) {
        if (laws.sampled[k] * WIDTH * static_cast<double>(laws.peaks) >= ENOUGH_PEAKS) {
            largest = std::max(largest, std::fabs(laws.density[k] - law[k]));
        }
    }
    return largest;
}

// make_signal and peak_law --density on one signal, in a fresh folder.
LawTable whole_recording(const std::vector<std::string>& signal) {
    const TempDir dir;
    std::vector<std::string> arguments = signal;
    arguments.insert(arguments.end(), {"--output", "signal.txt"});
    if (run(MAKE_SIGNAL_PATH, arguments, dir.path(), "/dev/null", "made.txt", "made.err") != 0) {
        LawTable failed;
        failed.problem = "make_signal failed: " + read_file(dir.path() / "made.err");
        return failed;
    }
    return peak_laws(dir.path(), "signal.txt");
}

// Measured over seeds 1 to 20 (science_test --measure-sampled KIND 1 20), the largest
// |density - law| over the bins with enough peaks, mean, sd and range:
//   white (lag1 and lag2 within 0.01 of 0, alpha 0.75):
//     sampled 0.0099, 0.0022, 0.0058 to 0.0151; Rice 0.082, 0.0047, 0.070 to 0.087;
//     Rayleigh 0.286, 0.0053, 0.275 to 0.295
//   coloured (lag1 0.370, lag2 -0.337, alpha 0.789):
//     sampled 0.0075, 0.0023, 0.0036 to 0.0135; Rice 0.0446, 0.0036, 0.0396 to 0.0510;
//     Rayleigh 0.233, 0.0037, 0.227 to 0.239
//   narrowband (lag1 0.99215, lag2 0.96873, alpha 0.9969): all three laws nearly one here
//     sampled 0.0193, 0.0056, 0.0081 to 0.0291; Rice 0.0193, 0.0057; Rayleigh 0.0191, 0.0059
//   bimodal (lag1 0.9834, lag2 0.9345, alpha 0.747):
//     sampled 0.0146, 0.0037, 0.0077 to 0.0217; Rice 0.0147, 0.0038, 0.0081 to 0.0222;
//     Rayleigh 0.232, 0.0078, 0.219 to 0.251
// The tolerance of the sampled law is about 4 sd beyond its mean; a wrong law is "clearly
// outside" beyond a bound about 4 sd below its own mean and well above the tolerance. Rice's
// law fits the finely sampled signals as well as the sampled law does, so it is checked only
// where the sampling is coarse.
struct SampledBounds {
    double sampled;       // the tolerance of the sampled law
    double rayleigh_off;  // Rayleigh's law lies farther off than this (0: not checked)
    double rice_off;      // Rice's law likewise
};
constexpr SampledBounds SAMPLED_BOUNDS[] = {
    {0.019, 0.2, 0.05},   // white
    {0.017, 0.15, 0.03},  // coloured
    {0.042, 0, 0},        // narrowband
    {0.030, 0.15, 0},     // bimodal
};

class SampledScience : public ::testing::TestWithParam<std::tuple<int, unsigned>> {};

TEST_P(SampledScience, PeaksOfTheWholeRecordingFollowTheSampledLaw) {
    const auto [kind_index, seed] = GetParam();
    const SampledKind& kind = SAMPLED_KINDS[kind_index];
    const SampledBounds& bounds = SAMPLED_BOUNDS[kind_index];
    const LawTable laws = whole_recording(kind.signal(seed));
    ASSERT_EQ(laws.problem, "") << kind.name;
    EXPECT_LT(largest_sampled_deviation(laws, laws.sampled), bounds.sampled) << kind.name;
    if (bounds.rayleigh_off > 0) {
        EXPECT_GT(largest_sampled_deviation(laws, laws.rayleigh), bounds.rayleigh_off) << kind.name;
    }
    if (bounds.rice_off > 0) {
        EXPECT_GT(largest_sampled_deviation(laws, laws.rice), bounds.rice_off) << kind.name;
    }
}

// Seeds that the tolerances were not measured on.
INSTANTIATE_TEST_SUITE_P(Seeds, SampledScience,
                         ::testing::Combine(::testing::Range(0, 4),
                                            ::testing::Values(101u, 102u, 103u)));

// ---- The ranges ----
//
// peak_law's 95 % ranges come from each recording's own scatter. Over 20 seeds of each kind
// above and of a short narrowband recording (seeds the coverage table in bench/results.md did
// not use), each figure's range holds the Gaussian law's value in all but 3 of the recordings
// with ranges: measured on seeds 201 to 220, in 18 to 20 of them for every figure and kind
// (the short narrowband: 18 or 19 of the 19 with ranges; bench/coverage gives 93 to 100 %
// over 200 seeds).
// Ranges that assumed independent peaks held the count above 3 sigma of narrowband noise in
// 57.5 to 61.5 % of recordings. Signals that are not Gaussian fall outside: a sine in noise
// and a narrowband noise clipped at 2.5 sigma, on three seeds each, have their kurtosis or
// crest factor outside the Gaussian range.
constexpr int RANGE_SEEDS = 20;
constexpr int RANGES_HELD = 17;
constexpr const char* FIGURES[] = {"above 3 sigma", "above 4 sigma", "kurtosis", "crest factor"};

TEST(Ranges, HoldTheLawOfGaussianSignalsAndFlagOthers) {
    std::vector<SampledKind> kinds(std::begin(SAMPLED_KINDS), std::end(SAMPLED_KINDS));
    kinds.push_back({"narrowband, 20,000 records", short_narrowband});
    for (const SampledKind& kind : kinds) {
        std::array<int, 4> held{};
        int ranged = 0;
        for (unsigned seed = 201; seed < 201 + RANGE_SEEDS; ++seed) {
            const LawTable laws = whole_recording(kind.signal(seed));
            ASSERT_EQ(laws.problem, "") << kind.name << " " << seed;
            if (!laws.ranged) {
                continue;
            }
            ++ranged;
            for (std::size_t i = 0; i < held.size(); ++i) {
                held[i] += laws.figure[i] >= laws.low[i] && laws.figure[i] <= laws.high[i];
            }
        }
        // The long recordings all have ranges; of the short ones, 19 of these 20 (97 % over
        // seeds 1 to 200).
        EXPECT_GE(ranged, RANGES_HELD) << kind.name;
        std::cout << kind.name << ": ranges held in";
        for (std::size_t i = 0; i < held.size(); ++i) {
            EXPECT_GE(held[i], ranged - (RANGE_SEEDS - RANGES_HELD))
                << kind.name << ": " << FIGURES[i];
            std::cout << " " << held[i] << " (" << FIGURES[i] << ")";
        }
        std::cout << " of the " << ranged << " of " << RANGE_SEEDS << " recordings with ranges\n";
    }
    const auto not_gaussian = [](unsigned seed, bool clipped) {
        return clipped ? std::vector<std::string>{"--kind", "narrowband", "--records",
                                                  "200000", "--seed",     std::to_string(seed)}
                       : std::vector<std::string>{
                             "--kind", "sine",      "--frequency", "20",     "--noise",
                             "0.5",    "--records", "200000",      "--seed", std::to_string(seed)};
    };
    for (const bool clipped : {false, true}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const TempDir dir;
            std::vector<std::string> arguments = not_gaussian(seed, clipped);
            arguments.insert(arguments.end(), {"--output", "signal.txt"});
            ASSERT_EQ(
                run(MAKE_SIGNAL_PATH, arguments, dir.path(), "/dev/null", "made.txt", "made.err"),
                0);
            if (clipped) {
                // Clip at 2.5 sigma (the RMS is 1): every acceleration beyond becomes 2.5.
                std::istringstream in(read_file(dir.path() / "signal.txt"));
                std::ofstream out(dir.path() / "clipped.txt");
                double t = 0.0;
                double a = 0.0;
                while (in >> t >> a) {
                    out << t << ' ' << std::clamp(a, -2.5, 2.5) << '\n';
                }
            }
            const LawTable laws = peak_laws(dir.path(), clipped ? "clipped.txt" : "signal.txt");
            ASSERT_EQ(laws.problem, "") << seed;
            const bool kurtosis_out = laws.figure[2] < laws.low[2] || laws.figure[2] > laws.high[2];
            const bool crest_out = laws.figure[3] < laws.low[3] || laws.figure[3] > laws.high[3];
            EXPECT_TRUE(kurtosis_out || crest_out)
                << (clipped ? "clipped " : "sine ") << seed << ": kurtosis " << laws.figure[2]
                << ", crest factor " << laws.figure[3];
        }
    }
}

// The closed forms of the bin averages against a numerical integral of the two densities,
// and the tail fractions against values computed independently to 30 digits.
TEST(Laws, BinAveragesAgreeWithTheDensitiesAndTheTails) {
    const auto phi = [](double x) {
        return std::exp(-x * x / 2) / std::sqrt(2 * std::numbers::pi);
    };
    const auto rayleigh = [](double x) { return x * std::exp(-x * x / 2); };
    const auto white = [&](double x) { return 24.0 / 7.0 * phi(x) * std::pow(normal_cdf(x), 2); };
    const auto bin_average = [](auto density, int k) {
        constexpr int STEPS = 200;  // Simpson's rule
        const double a = k * WIDTH;
        const double h = WIDTH / STEPS;
        double sum = density(a) + density(a + WIDTH);
        for (int i = 1; i < STEPS; ++i) {
            sum += (i % 2 == 1 ? 4 : 2) * density(a + i * h);
        }
        return sum * h / 3 / WIDTH;
    };
    double rayleigh_sum = 0.0;
    double white_sum = 0.0;
    for (int k = 0; k < BINS; ++k) {
        EXPECT_NEAR(rayleigh_bin(k), bin_average(rayleigh, k), 1e-10) << k;
        EXPECT_NEAR(white_bin(k), bin_average(white, k), 1e-10) << k;
        rayleigh_sum += rayleigh_bin(k) * WIDTH;
        white_sum += white_bin(k) * WIDTH;
    }
    EXPECT_NEAR(rayleigh_sum, 1.0 - rayleigh_above(6.5), 1e-12);
    EXPECT_NEAR(white_sum, 1.0 - white_above(6.5), 1e-12);
    EXPECT_NEAR(rayleigh_above(3.0), 0.0111089965382423, 1e-15);
    EXPECT_NEAR(rayleigh_above(4.0), 0.000335462627902512, 1e-17);
    EXPECT_NEAR(white_above(3.0), 0.00462197700642333, 1e-14);
}

// ---- Measuring the spread ----

struct Spread {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char* name) const {
        double sum = 0.0;
        double low = values.front();
        double high = values.front();
        for (const double v : values) {
            sum += v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        const double mean = sum / static_cast<double>(values.size());
        double squares = 0.0;
        for (const double v : values) {
            squares += (v - mean) * (v - mean);
        }
        const double sd = std::sqrt(squares / static_cast<double>(values.size() - 1));
        std::printf("%-28s mean %.6g  sd %.3g  range %.6g to %.6g\n", name, mean, sd, low, high);
    }
};

int measure(const std::string& kind, unsigned first, unsigned last) {
    const bool narrow = kind == "narrowband";
    const bool two_bands = kind == "bimodal";
    if ((!narrow && !two_bands && kind != "broadband") || first > last) {
        std::fprintf(stderr,
                     "usage: science_test --measure narrowband|broadband|bimodal FIRST LAST\n");
        return 2;
    }
    const char* law_name = narrow ? "Rayleigh" : two_bands ? "Rice" : "white noise";
    std::printf("%s, law: %s", kind.c_str(), law_name);
    if (!two_bands) {
        double (*above)(double) = narrow ? rayleigh_above : white_above;
        std::printf("; fraction above 3 sigma %.6g, above 4 sigma %.6g", above(3.0), above(4.0));
    }
    std::printf(
        "\nseed   peaks  alpha     largest |d - law| (bin centre)  largest |d - Rayleigh| "
        "(bin centre)  above 3 (law)  above 4\n");
    Spread alpha;
    Spread deviation;
    Spread from_rayleigh;
    Spread above3;
    Spread above3_off_law;
    Spread above4;
    for (unsigned seed = first; seed <= last; ++seed) {
        const Analysis run = analyse(narrow      ? narrowband(seed)
                                     : two_bands ? bimodal(seed)
                                                 : broadband(seed));
        if (!run.problem.empty()) {
            std::fprintf(stderr, "seed %u: %s\n", seed, run.problem.c_str());
            return 1;
        }
        // Rice's law is the one for the alpha measured on this very record.
        std::function<double(int)> law = narrow ? rayleigh_bin : white_bin;
        if (two_bands) {
            law = [&run](int k) { return run.laws.rice[k]; };
        }
        const double law_above3 = narrow      ? rayleigh_above(3.0)
                                  : two_bands ? run.laws.rice_above3
                                              : white_above(3.0);
        const Deviation d = largest_deviation(run, law);
        const Deviation r = largest_deviation(run, rayleigh_bin);
        std::printf("%4u  %6ld  %.5f  %.4f (%.3f)  %.4f (%.3f)  %8ld %.5f (%.5f)  %3ld %.6f\n",
                    seed, run.peaks, run.laws.alpha, d.largest, d.bin * WIDTH + WIDTH / 2,
                    r.largest, r.bin * WIDTH + WIDTH / 2, run.above3, run.fraction_above3(),
                    law_above3, run.above4, run.fraction_above4());
        alpha.add(run.laws.alpha);
        deviation.add(d.largest);
        from_rayleigh.add(r.largest);
        above3.add(run.fraction_above3());
        above3_off_law.add(std::fabs(run.fraction_above3() - law_above3));
        above4.add(run.fraction_above4());
    }
    alpha.print("alpha");
    deviation.print("largest |density - law|");
    from_rayleigh.print("largest |density - Rayleigh|");
    above3.print("fraction above 3 sigma");
    above3_off_law.print("|above 3 - law|");
    above4.print("fraction above 4 sigma");
    return 0;
}

}  // namespace

// The sampled-law figures of one kind of signal over seeds FIRST to LAST.
int measure_sampled(const std::string& name, unsigned first, unsigned last) {
    const SampledKind* kind = nullptr;
    for (const SampledKind& k : SAMPLED_KINDS) {
        kind = name == k.name ? &k : kind;
    }
    if (kind == nullptr || first > last) {
        std::fprintf(stderr,
                     "usage: science_test --measure-sampled "
                     "white|coloured|narrowband|bimodal FIRST LAST\n");
        return 2;
    }
    std::printf(
        "%s: largest |density - law| over bins with %g or more expected peaks\n"
        "seed    peaks  r1            r2            alpha     Rayleigh  Rice      "
        "sampled\n",
        kind->name, ENOUGH_PEAKS);
    Spread rayleigh;
    Spread rice;
    Spread sampled;
    for (unsigned seed = first; seed <= last; ++seed) {
        const LawTable laws = whole_recording(kind->signal(seed));
        if (!laws.problem.empty()) {
            std::fprintf(stderr, "seed %u: %s\n", seed, laws.problem.c_str());
            return 1;
        }
        rayleigh.add(largest_sampled_deviation(laws, laws.rayleigh));
        rice.add(largest_sampled_deviation(laws, laws.rice));
        sampled.add(largest_sampled_deviation(laws, laws.sampled));
        std::printf("%4u  %7ld  %.10f  %.10f  %.5f  %.5f  %.5f  %.5f\n", seed, laws.peaks,
                    laws.lag1, laws.lag2, laws.alpha, rayleigh.values.back(), rice.values.back(),
                    sampled.values.back());
    }
    rayleigh.print("Rayleigh");
    rice.print("Rice");
    sampled.print("sampled");
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--measure-sampled") {
        return measure_sampled(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)),
                               static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    }
    if (argc == 5 && std::string(argv[1]) == "--measure") {
        return measure(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)),
                       static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
