// Where reading stopped, end to end: an input that ends early or oddly gives one line on
// standard error and exit status 2, and standard output and morvel.out stay exactly those of a
// run on the same records without the odd text.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "expected_text.hpp"
#include "sandbox.hpp"

namespace morvel::e2e {
namespace {

constexpr const char* NAME = "data.txt";

// Runs morvel in a sandbox of its own on the file `name` that `prepare` writes there.
struct Outcome {
    RunResult result;
    std::optional<std::string> density;
};

Outcome run_on(const std::function<void(const Sandbox&)>& prepare, const std::string& name = NAME) {
    Sandbox box;
    prepare(box);
    Outcome outcome{box.run(name + "\n"), {}};
    outcome.density = box.read("morvel.out");
    return outcome;
}

std::function<void(const Sandbox&)> file_of(const std::string& content,
                                            const std::string& name = NAME) {
    return [content, name](const Sandbox& box) { box.write(name, content); };
}

// The run on the file `prepare_odd` writes says `notice` on standard error, ends with status 2
// if it said anything, and otherwise gives what the run on the one `prepare_clean` writes
// gives.
void expect_like_clean_run(const std::function<void(const Sandbox&)>& prepare_odd,
                           const std::function<void(const Sandbox&)>& prepare_clean,
                           const std::string& notice) {
    const Outcome odd = run_on(prepare_odd);
    const Outcome plain = run_on(prepare_clean);
    ASSERT_FALSE(odd.result.timed_out);
    ASSERT_TRUE(odd.result.exited) << "ended by signal " << odd.result.signal;
    EXPECT_EQ(odd.result.exit_status, notice.empty() ? 0 : 2);
    EXPECT_EQ(plain.result.exit_status, plain.result.err.empty() ? 0 : 2);
    EXPECT_EQ(odd.result.err, notice);
    EXPECT_EQ(odd.result.out, plain.result.out);
    EXPECT_EQ(odd.density, plain.density);
    EXPECT_TRUE(odd.density.has_value());
}

std::string stopped_at(int line, int column, const std::string& text, int records,
                       const std::string& advice) {
    return "morvel: reading of " + std::string(NAME) + " stopped at line " + std::to_string(line) +
           ", column " + std::to_string(column) + ", where \"" + text + "\" is not a number; " +
           records_read(records) + ". " + advice + "\n";
}

// The advice for the file data.txt.
const std::string CONVERT = "convert it with: " + tool_command("to_pairs") +
                            " \"data.txt\" pairs.txt, then give morvel pairs.txt.";
std::string export_with(const std::string& traits) {
    return "It looks like an export with " + traits +
           ", as spreadsheets and acquisition programs write them; " + CONVERT;
}
const std::string NOT_TEXT =
    "It is not text: it holds bytes that no text file holds (a NUL or other control bytes); "
    "export the recording as text, a time and an acceleration on each line.";
const std::string WORD =
    "Text stands among the numbers there; delete it, as morvel reads numbers only, a time and "
    "an acceleration a record.";
const std::string TEXT_LINE =
    "A line of text stands among the numbers; delete it, as morvel reads numbers only (it has "
    "no header or comment lines).";

// The notice on an acceleration of data.txt that was not a number, counted as 0.0 G.
std::string counted_as_zero(int line, int column, const std::string& text) {
    return "morvel: the acceleration at line " + std::to_string(line) + ", column " +
           std::to_string(column) + " of " + std::string(NAME) + ", \"" + text +
           "\", is not a number; it counted as 0.0 G and reading went on, so the figures "
           "include that 0.0. The number there is malformed or cut short; correct it, or if the "
           "file was cut short in copying, copy it again.\n";
}

// Records "i a" with accelerations 1.5, -0.5, 0.25 in turn, one per line, from i = 0 up to
// `count` - 1.
std::string records(int count) {
    const char* const accelerations[] = {"1.5", "-0.5", "0.25"};
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(i) + " " + accelerations[i % 3] + "\n";
    }
    return text;
}

struct StopCase {
    const char* label;
    std::string content;
    std::string clean;  // the same records without the odd text
    std::string notice;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.label;
}

class ReadStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(ReadStopTest, OneLineOnStandardErrorAndTheSameFigures) {
    const StopCase& c = GetParam();
    expect_like_clean_run(file_of(c.content), file_of(c.clean), c.notice);
}

const int LATER = 9000;  // records past the first 64 KiB read block

const StopCase CASES[] = {
    // A malformed acceleration counts as 0.0 and reading goes on: the figures of the same
    // records with 0 there, and the notice names it (the first of several).
    {"malformed_acceleration_later", records(LATER) + "9000 2e\n9001 1.5\n9002 1e+\n9003 0.25\n",
     records(LATER) + "9000 0\n9001 1.5\n9002 0\n9003 0.25\n", counted_as_zero(LATER + 1, 6, "2e")},
    {"malformed_acceleration_with_a_word_after", "0 1.5\n1 -\n2 0.25\n3 -0.5 end\n",
     "0 1.5\n1 0\n2 0.25\n3 -0.5\n", counted_as_zero(2, 3, "-") + stopped_at(4, 8, "end", 4, WORD)},
    {"malformed_last_acceleration_is_where_reading_stopped", "0 1.5\n1 -0.5\n2 .e\n",
     "0 1.5\n1 -0.5\n2 0\n",
     stopped_at(3, 3, ".e", 3,
                "The number there is malformed or cut short; correct it, or if the file was cut "
                "short in copying, copy it again.")},
    {"header_line", "time accel\n0 1\n0.1 -1\n", "",
     stopped_at(1, 1, "time", 0, export_with("a header line"))},
    {"comma_pairs", "0,1\n0.001,-1\n", "0 0\n",
     stopped_at(1, 2, ",1", 1, export_with("commas between columns"))},
    {"unit", "0.1 2.5g\n0.2 1.5g\n", "0.1 2.5\n",
     stopped_at(1, 8, "g", 1,
                "A unit or other text is glued to the number before it (\"2.5g\"); remove it, "
                "so that only numbers remain: times in s, accelerations in G.")},
    {"nan", "0 1\n0.1 -1\nnan 2\n", "0 1\n0.1 -1\n",
     stopped_at(3, 1, "nan", 2,
                "morvel takes only finite decimal numbers; remove the records with nan or inf, "
                "or put numbers in their place.")},
    {"utf8_byte_order_mark",
     "\xEF\xBB\xBF"
     "0 1\n0.1 -1\n",
     "", stopped_at(1, 1, "\\xEF\\xBB\\xBF0", 0, export_with("a UTF-8 byte order mark"))},
    {"nul_byte", std::string("0 1\n0.1 -1\n0.2 2\0 3\n", 19), "0 1\n0.1 -1\n0.2 2\n",
     stopped_at(3, 6, "\\x00", 3, NOT_TEXT)},
    // Past the first 16 KiB, only the text itself is judged.
    {"later_line_and_block", records(LATER) + "9000 1.5 end of data\n", records(LATER + 1),
     stopped_at(LATER + 1, 10, "end", LATER + 1, WORD)},
    {"long_text", "0 1\nabcdefghijklmnopqrstuvwxyz\n", "0 1\n",
     stopped_at(2, 1, "abcdefghijklmnopqrst", 1, TEXT_LINE)},
    {"lone_time", "0 1\n0.1 -1\n0.2\n", "0 1\n0.1 -1\n0.2 0\n",
     "morvel: the last record of data.txt has a time but no acceleration; it counts as 0.0 G. "
     "If the file was cut short, copy it again; otherwise give that time its acceleration or "
     "delete it.\n"},
    {"empty", "", " ",
     "morvel: data.txt holds no numbers. It is empty: check that it is the file meant, and that "
     "it was saved.\n"},
    {"whitespace_only", " \n\t\r\n", "",
     "morvel: data.txt holds no numbers. It holds only blanks and line ends: check that it is "
     "the file meant.\n"},
};

std::string case_name(const testing::TestParamInfo<StopCase>& info) {
    return info.param.label;
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReadStopTest, testing::ValuesIn(CASES), case_name);

// The empty file against the report worked out by hand: no samples, mean and deviation 0/0.
TEST(ReadStopTest, EmptyFileGivesTheReportOfNoSamples) {
    const Outcome empty = run_on(file_of(""));
    const Report none{0, "0", "0", "nan", "nan", 0, 0, 0};
    EXPECT_EQ(empty.result.out, transcript(NAME, none));
    EXPECT_EQ(empty.density, density_file(none, {}));
}

// Writes 2,000,000 records of a sawtooth (a crest and a trough in every hundred samples, so
// that the peaks fit their store), then `tail`, through a small buffer: a large string here
// would count in the peak memory of every later run of this test program.
std::function<void(const Sandbox&)> full_store_then(const std::string& tail) {
    return [tail](const Sandbox& box) {
        std::ofstream file(box.path(NAME), std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 2'000'000; ++i) {
            file << "0 " << i % 100 << '\n';
        }
        file << tail;
        ASSERT_TRUE(file.good());
    };
}

// At the capacity the stop says nothing new: text after the last record read is not looked
// at, and one more record gives the notice there always was.
TEST(ReadStopTest, CapacityKeepsItsOwnNoticeOnly) {
    expect_like_clean_run(full_store_then("end of data\n"), full_store_then(""), "");
    expect_like_clean_run(full_store_then("0 5\n"), full_store_then(""),
                          "morvel: only the first 2000000 records of data.txt were read; the "
                          "rest was left out. For the whole recording, run: " +
                              tool_command("peak_law") +
                              " --density "
                              "whole.out \"data.txt\" (it reads any length, and whole.out is in "
                              "morvel.out's form); or analyse the file in parts of at most 2000000 "
                              "records and 50000 peaks.\n");
}

#if !defined(_WIN32)
// morvel's run on the FIFO "pipe" in `box`, through which `content` is written.
RunResult run_through_fifo(const Sandbox& box, const std::string& content) {
    EXPECT_EQ(::mkfifo(box.path("pipe").c_str(), 0600), 0) << std::strerror(errno);
    // Opening read-write does not wait; this end is the writer the program will find. Writes
    // beyond the pipe's buffer wait for the program to read, so the program has the FIFO open
    // before the last of it is written and the writer closes.
    const int writer = ::open(box.path("pipe").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(writer, 0) << std::strerror(errno);
    const auto old_handler = std::signal(SIGPIPE, SIG_IGN);  // a failed write is seen below
    ssize_t written = 0;
    std::thread feed([&] {
        while (written < static_cast<ssize_t>(content.size())) {
            const ssize_t got = ::write(writer, content.data() + written,
                                        content.size() - static_cast<std::size_t>(written));
            if (got <= 0) {
                break;
            }
            written += got;
        }
        ::close(writer);
    });
    const RunResult result = box.run("pipe\n");
    feed.join();
    std::signal(SIGPIPE, old_handler);
    EXPECT_EQ(written, static_cast<ssize_t>(content.size()));
    return result;
}

// An acceleration counted as 0.0 in the second 64 KiB block of a FIFO: its line is counted as
// the blocks pass, and kept.
TEST(ReadStopTest, FifoTellsWhereAnAccelerationCountedAsZero) {
    const std::string content = records(LATER) + "9000 2e\n" + records(LATER);
    const Outcome plain =
        run_on(file_of(records(LATER) + "9000 0\n" + records(LATER), "pipe"), "pipe");
    Sandbox box;
    const RunResult result = run_through_fifo(box, content);
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exit_status, 2);
    std::string notice = counted_as_zero(LATER + 1, 6, "2e");
    notice.replace(notice.find(" of data.txt"), 12, " of pipe");
    EXPECT_EQ(result.err, notice);
    EXPECT_EQ(result.out, plain.result.out);
    EXPECT_EQ(box.read("morvel.out"), plain.density);
}

// A FIFO opened before anything was written to it reads as empty, and the notice says so.
TEST(ReadStopTest, FifoWithNothingWrittenIsSaidToBeAPipe) {
    Sandbox box;
    const RunResult result = run_through_fifo(box, "");
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err,
              "morvel: pipe holds no numbers. It is a pipe with nothing written to it yet "
              "(morvel does not wait for a writer): start the program that writes it first, or "
              "give morvel the file that program saves.\n");
}

// A FIFO cannot be read again: the line feeds are counted as it is read.
TEST(ReadStopTest, FifoTellsWhereReadingStopped) {
    const std::string clean = records(LATER + 1);
    const std::string content = records(LATER) + "9000 1.5 end of data\n";
    const Outcome plain = run_on(file_of(clean, "pipe"), "pipe");

    Sandbox box;
    const RunResult result = run_through_fifo(box, content);
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exit_status, 2);
    // The text is as much of "end" as had come through the FIFO when reading stopped there.
    const std::string before = "morvel: reading of pipe stopped at line " +
                               std::to_string(LATER + 1) + ", column 10, where \"";
    const std::string after = "\" is not a number; " + records_read(LATER + 1) + ". " + WORD + "\n";
    ASSERT_TRUE(result.err.starts_with(before) && result.err.ends_with(after)) << result.err;
    const std::string text =
        result.err.substr(before.size(), result.err.size() - before.size() - after.size());
    EXPECT_TRUE(!text.empty() && std::string("end").starts_with(text)) << text;
    EXPECT_EQ(result.out, plain.result.out);
    EXPECT_EQ(box.read("morvel.out"), plain.density);
}
#endif

}  // namespace
}  // namespace morvel::e2e
