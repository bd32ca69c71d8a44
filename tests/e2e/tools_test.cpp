// The tools beside morvel, run as the user runs them, on Linux and under Windows alike: the
// shared command line (help, usage errors, --name=value) and peak_law's names in any letters,
// its density beside morvel's own morvel.out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sandbox.hpp"

namespace morvel::e2e {
namespace {

namespace fs = std::filesystem;

// The path of a file the test writes or expects, from its UTF-8 name.
fs::path utf8_path(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}

// A build-time path as this platform opens it (under Wine, a POSIX path is on drive Z:).
fs::path build_path(const char* path) {
#if defined(_WIN32)
    return fs::path(windows_path(path));
#else
    return fs::path(path);
#endif
}

struct Tool {
    const char* name;
    const char* binary;
};

const Tool TOOLS[] = {
    {"to_pairs", TO_PAIRS_BINARY},
    {"peak_law", PEAK_LAW_BINARY},
    {"make_signal", MAKE_SIGNAL_BINARY},
};

TEST(ToolsCommandLine, HelpAndUsageErrorsAreTheSameForEveryTool) {
    for (const Tool& tool : TOOLS) {
        Sandbox box;
        const RunResult help = box.run_program(tool.binary, {"/?"});
        ASSERT_FALSE(help.timed_out) << tool.name;
        EXPECT_EQ(help.exit_status, 0) << tool.name;
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + tool.name, 0), 0u) << tool.name;
        EXPECT_EQ(box.run_program(tool.binary, {"--help"}).out, help.out) << tool.name;

        const RunResult unknown = box.run_program(tool.binary, {"-x"});
        EXPECT_EQ(unknown.exit_status, 2) << tool.name;
        EXPECT_EQ(unknown.out, "") << tool.name;
        EXPECT_EQ(unknown.err, std::string(tool.name) + ": unknown option '-x'\nTry '" + tool.name +
                                   " --help' for the options.\n");
    }
}

// peak_law opens and writes names in any letters, given as --name VALUE or --name=VALUE, and
// its density is morvel's morvel.out, byte for byte, on each platform.
TEST(ToolsCommandLine, PeakLawTakesNamesInAnyLetters) {
    const std::string data =
        "Pr\xc3\xbc"
        "fung 3 \xe2\x80\x93 \xce\x94.txt";  // "Prüfung 3 – Δ.txt"
    const std::string density = "Dichte M\xc3\xa4rz.out";
    const std::string picture = "Bild M\xc3\xa4rz.svg";
    Sandbox box;
    fs::copy_file(build_path(MORVEL_EXAMPLES) / "broadband" / "broadband.txt",
                  box.work() / utf8_path(data));

    const RunResult law =
        box.run_program(PEAK_LAW_BINARY, {"--density", density, "--svg=" + picture, data});
    ASSERT_FALSE(law.timed_out);
    EXPECT_EQ(law.exit_status, 0) << law.err;
    EXPECT_NE(law.out.find("# file = " + data), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(box.work() / utf8_path(picture)));

    const RunResult run = box.run("\"" + data + "\"\n");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string morvel_out = read_file(box.work() / "morvel.out");
    ASSERT_FALSE(morvel_out.empty());
    EXPECT_EQ(read_file(box.work() / utf8_path(density)), morvel_out);

    const std::string missing = "Messung \xce\xa9.txt";  // "Messung Ω.txt"
    const RunResult none = box.run_program(PEAK_LAW_BINARY, {missing});
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.err.rfind("peak_law: cannot read " + missing + ": ", 0), 0u) << none.err;
}

}  // namespace
}  // namespace morvel::e2e
