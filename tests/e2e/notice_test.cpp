// Files as spreadsheets, acquisition programs and editors write them, and names as file
// managers and terminals paste them, end to end: what the line on standard error advises, the
// exit status, and that the report and morvel.out are those of the records that were read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "expected_text.hpp"
#include "fixtures.hpp"
#include "sandbox.hpp"

namespace morvel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* NAME = "export.txt";

struct Outcome {
    RunResult result;
    std::optional<std::string> density;
};

Outcome run_on(const std::string& content, const RunOptions& options = {}) {
    Sandbox box;
    box.write(NAME, content);
    Outcome run{box.run(std::string(NAME) + "\n", options), {}};
    run.density = box.read("morvel.out");
    return run;
}

std::string utf16(std::string_view text, bool big_endian) {
    std::string encoded;
    for (const char c : text) {
        encoded += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return encoded;
}

// The whole advice on export.txt for the forms that the converter reads.
std::string convert(const std::string& options = "") {
    return "convert it with: " + tool_command("to_pairs") + " " +
           (options.empty() ? "" : options + " ") +
           "\"export.txt\" pairs.txt, then give morvel pairs.txt";
}
std::string export_with(const std::string& traits, const std::string& options = "") {
    return "It looks like an export with " + traits +
           ", as spreadsheets and acquisition programs write them; " + convert(options) + ".";
}

std::string stopped(const std::string& place, const std::string& text, int records) {
    return "morvel: reading of export.txt stopped at " + place + ", where \"" + text +
           "\" is not a number; " + records_read(records) + ". ";
}

struct ExportCase {
    const char* label;
    std::string content;
    std::string clean;   // the records that morvel reads from it, as plain pairs
    std::string notice;  // the whole of standard error
};

void PrintTo(const ExportCase& c, std::ostream* os) {
    *os << c.label;
}

class ExportTest : public testing::TestWithParam<ExportCase> {};

TEST_P(ExportTest, SaysWhatToDoEndsWithStatus2AndReportsWhatWasRead) {
    const ExportCase& c = GetParam();
    const Outcome odd = run_on(c.content);
    const Outcome plain = run_on(c.clean);
    ASSERT_FALSE(odd.result.timed_out);
    ASSERT_TRUE(odd.result.exited) << "ended by signal " << odd.result.signal;
    EXPECT_EQ(odd.result.err, c.notice);
    EXPECT_EQ(odd.result.exit_status, 2);
    // No records at all are an empty file, which has a notice of its own.
    EXPECT_EQ(plain.result.exit_status, c.clean.empty() ? 2 : 0) << plain.result.err;
    EXPECT_EQ(odd.result.out, plain.result.out);
    EXPECT_EQ(odd.density, plain.density);
    EXPECT_TRUE(odd.density.has_value());
}

const ExportCase EXPORT_CASES[] = {
    {"spreadsheet_csv_with_header", "time,accel\r\n0,0.5\r\n0.001,-0.5\r\n0.002,0.25\r\n", "",
     stopped("line 1, column 1", "time,accel", 0) +
         export_with("a header line and commas between columns") + "\n"},
    // A German spreadsheet: semicolons, decimal commas, a header in its language.
    {"semicolons_and_decimal_commas",
     "Zeit;Beschleunigung\r\n0,000;0,5\r\n0,001;-0,5\r\n0,002;0,25\r\n", "",
     stopped("line 1, column 1", "Zeit;Beschleunigung", 0) +
         export_with("a header line, semicolons between columns and decimal commas") + "\n"},
    // Without a header: "0" is read as a time, ";0,5" is no number; the line that reading
    // stopped in tells the separator and the decimal mark.
    {"semicolons_and_decimal_commas_without_header", "0;0,5\r\n0,001;-0,5\r\n", "0 0\n",
     stopped("line 1, column 2", ";0,5", 1) +
         export_with("semicolons between columns and decimal commas") + "\n"},
    {"semicolons_and_decimal_points", "0.000;0.5\n0.001;-0.5\n", "0 0\n",
     stopped("line 1, column 6", ";0.5", 1) + export_with("semicolons between columns") + "\n"},
    // Tabs between columns and decimal commas: "0" is read as a time, ",000" is no number.
    {"tabs_and_decimal_commas", "0,000\t0,5\n0,001\t-0,5\n", "0 0\n",
     stopped("line 1, column 2", ",000", 1) + export_with("decimal commas") + "\n"},
    {"commas_without_header", "0.000,0.5\n0.001,-0.5\n", "0 0\n",
     stopped("line 1, column 6", ",0.5", 1) + export_with("commas between columns") + "\n"},
    // An acquisition program's four columns, units in the header.
    {"acquisition_export_of_three_channels",
     "Time [s],Ch1 [g],Ch2 [g],Ch3 [g]\n0.000,0.1,0.2,0.3\n0.001,0.4,0.5,0.6\n", "",
     stopped("line 1, column 1", "Time", 0) +
         export_with("a header line and commas between columns") +
         " to_pairs takes column 1 (\"Time [s]\") as the time and column 2 (\"Ch1 [g]\") as the "
         "acceleration; --time and --channel choose others.\n"},
    // pandas' to_csv: a row index under an empty name, which to_pairs never takes for the time.
    {"pandas_row_index", ",time,accel\n0,0.0,0.5\n1,0.001,-0.5\n2,0.002,0.25\n", "",
     stopped("line 1, column 1", ",time,accel", 0) + export_with("commas between columns") +
         " to_pairs takes column 2 (\"time\") as the time and column 3 (\"accel\") as the "
         "acceleration; --time and --channel choose others.\n"},
    {"unit_glued_to_each_number", "0.000s 0.5g\n0.001s -0.5g\n", "0 0\n",
     stopped("line 1, column 6", "s", 1) +
         "A unit or other text is glued to the number before it (\"0.000s\"); remove it, so "
         "that only numbers remain: times in s, accelerations in G.\n"},
    {"utf8_byte_order_mark_and_header", "\xEF\xBB\xBFtime accel\n0 0.5\n0.001 -0.5\n", "",
     stopped("line 1, column 1", "\\xEF\\xBB\\xBFtime", 0) +
         export_with("a UTF-8 byte order mark and a header line") + "\n"},
    // Notepad's "Unicode" and PowerShell's ">" write UTF-16 with a byte order mark.
    {"utf16_little_endian", "\xFF\xFE" + utf16("0 0.5\r\n0.001 -0.5\r\n", false), "",
     stopped("line 1, column 1", "\\xFF\\xFE0\\x00", 0) +
         "It is UTF-16 text, as Notepad's \"Unicode\" and PowerShell's > write it; " + convert() +
         " (or save it as UTF-8 text).\n"},
    {"utf16_big_endian", "\xFE\xFF" + utf16("0 0.5\r\n0.001 -0.5\r\n", true), "",
     stopped("line 1, column 1", "\\xFE\\xFF\\x000\\x00", 0) +
         "It is UTF-16 text, as Notepad's \"Unicode\" and PowerShell's > write it; " + convert() +
         " (or save it as UTF-8 text).\n"},
    // Without the mark: "0" is read as a time, the NUL after it is no number.
    {"utf16_without_byte_order_mark", utf16("0 0.5\r\n0.001 -0.5\r\n", false), "0 0\n",
     stopped("line 1, column 2", "\\x00", 1) +
         "It is UTF-16 text, as Notepad's \"Unicode\" and PowerShell's > write it; " + convert() +
         " (or save it as UTF-8 text).\n"},
    {"picture_instead_of_data", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0", 20), "",
     stopped("line 1, column 1", "\\x89PNG", 0) +
         "It is not text: it holds bytes that no text file holds (a NUL or other control "
         "bytes); export the recording as text, a time and an acceleration on each line.\n"},
    // The time before "nan" is read, and counts with 0.0 G.
    {"nan_from_a_failed_sensor", "0 0.5\n0.001 nan\n0.002 -0.5\n", "0 0.5\n0.001 0\n",
     stopped("line 2, column 7", "nan", 2) +
         "morvel takes only finite decimal numbers; remove the records with nan or inf, or put "
         "numbers in their place.\n"},
    {"negative_infinity", "0 0.5\n-INF 1\n", "0 0.5\n",
     stopped("line 2, column 1", "-INF", 1) +
         "morvel takes only finite decimal numbers; remove the records with nan or inf, or put "
         "numbers in their place.\n"},
    {"trailer_after_the_data", "0 0.5\n0.001 -0.5\nEND OF DATA\n", "0 0.5\n0.001 -0.5\n",
     stopped("line 3, column 1", "END", 2) +
         "A line of text stands among the numbers; delete it, as morvel reads numbers only (it "
         "has no header or comment lines).\n"},
    // Nothing stops the reading, but the pairs are not the lines.
    {"three_channels_between_blanks", "0 0.1 0.2 0.3\n0.001 0.4 0.5 0.6\n",
     "0 0.1\n0.2 0.3\n0.001 0.4\n0.5 0.6\n",
     "morvel: line 1 of export.txt holds 4 numbers; morvel takes the numbers two at a time, a "
     "time and then an acceleration, across line ends, so the pairs after it are not the lines "
     "of the file. If its columns are a time and several channels, " +
         convert("--channel 2") +
         " (--channel 3 or 4 for the others); otherwise correct that "
         "line.\n"},
    {"accelerations_alone", "0.5\n-0.5\n0.25\n-0.25\n", "0.5 -0.5\n0.25 -0.25\n",
     "morvel: line 1 of export.txt holds 1 number; morvel takes the numbers two at a time, a "
     "time and then an acceleration, across line ends, so the pairs after it are not the lines "
     "of the file. If the file holds accelerations alone, one a line, " +
         convert("--rate HZ --channel 1") +
         " (HZ: the sampling rate); otherwise correct that "
         "line.\n"},
};

INSTANTIATE_TEST_SUITE_P(Forms, ExportTest, testing::ValuesIn(EXPORT_CASES),
                         [](const testing::TestParamInfo<ExportCase>& case_info) {
                             return std::string(case_info.param.label);
                         });

// A line that holds other than two numbers is named only among the first 100 lines, and only
// when more numbers follow it; a clean file says nothing and ends with status 0.
TEST(FirstLinesTest, OnlyAnOddLineAmongTheFirstWithNumbersAfterIt) {
    std::string first_99;
    for (int i = 0; i < 99; ++i) {
        first_99 += std::to_string(i) + " 0.5\n";
    }
    const Outcome clean = run_on(first_99 + "99 0.5\n");
    EXPECT_EQ(clean.result.exit_status, 0);
    EXPECT_EQ(clean.result.err, "");
    const Outcome late = run_on(first_99 + "99 0.5\n1 2 3\n4 5 6\n");  // line 101
    EXPECT_EQ(late.result.err, "");
    EXPECT_EQ(late.result.exit_status, 0);
    const Outcome last = run_on(first_99 + "99 0.5 7 8\n\n");  // nothing after it
    EXPECT_EQ(last.result.err, "");
    EXPECT_EQ(last.result.exit_status, 0);
    const Outcome hundredth = run_on(first_99 + "99 0.5 7\n\n8 9 10\n");
    EXPECT_EQ(line_count(hundredth.result.err), 1) << hundredth.result.err;
    EXPECT_TRUE(hundredth.result.err.starts_with("morvel: line 100 of export.txt holds 3 numbers"))
        << hundredth.result.err;
    EXPECT_EQ(hundredth.result.exit_status, 2);
}

// --- Names ---

// A file name written in UTF-8, as a path on either platform.
std::filesystem::path utf8_path(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

struct QuotedCase {
    const char* label;
    std::string typed;  // the line on standard input
    std::string name;   // the file's name, as the report shows it
};

void PrintTo(const QuotedCase& c, std::ostream* os) {
    *os << c.label;
}

class QuotedNameTest : public testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedNameTest, OpensTheNameBetweenTheQuotes) {
    const QuotedCase& c = GetParam();
    Sandbox box;
    std::filesystem::create_directory(box.path("sub folder"));
    std::ofstream(box.work() / utf8_path(c.name), std::ios::binary) << "0 2\n1 0\n2 2\n3 0\n";
    const RunResult result = box.run(c.typed);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, transcript(c.name, Report{4, "-1", "1", "1", "1", 2, 0, 0}));
    EXPECT_EQ(box.read("morvel.out"), density_file({{3, "4"}}, "0"));
}

const QuotedCase QUOTED_CASES[] = {
    // As a file manager's "Copy as path" and drag and drop give it.
    {"double_quotes", "\"my data.txt\"\n", "my data.txt"},
    // As a terminal pastes a dropped file.
    {"single_quotes", "'my data.txt'\n", "my data.txt"},
    {"after_blank_lines_then_more_text", "\n \n  \"my data.txt\" more words\n", "my data.txt"},

    {"the_other_quote_inside", "\"Jane's run 3.txt\"\n", "Jane's run 3.txt"},
    {"letters_outside_ascii", "\"Pr\u00fcfstand \u00e4 \u0394.txt\"\n",
     "Pr\u00fcfstand \u00e4 \u0394.txt"},
    {"quoted_without_blanks", "\"data.txt\"\n", "data.txt"},
    {"without_line_end", "\"my data.txt\"", "my data.txt"},
#if defined(_WIN32)
    {"folder_and_backslashes", "\"sub folder\\my data.txt\"\r\n", "sub folder\\my data.txt"},
#else
    {"folder", "\"sub folder/my data.txt\"\n", "sub folder/my data.txt"},
    // Windows names hold no tab.
    {"several_blanks_and_a_tab", "\"my  data\t1.txt\"\n", "my  data\t1.txt"},
    // Quotes that do not begin the name are part of it, as are unclosed ones.
    {"quotes_inside_a_word", "my\"data\".txt\n", "my\"data\".txt"},
    {"quote_not_closed_on_its_line", "\"data.txt\n\"\n", "\"data.txt"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Names, QuotedNameTest, testing::ValuesIn(QUOTED_CASES),
                         [](const testing::TestParamInfo<QuotedCase>& case_info) {
                             return std::string(case_info.param.label);
                         });

struct NameCase {
    const char* label;
    std::string typed;   // the line on standard input
    std::string shown;   // the name in the report's line
    std::string file;    // the file that exists, if any
    std::string advice;  // what standard error adds after the reason, "" for nothing
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class NameFailureTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameFailureTest, SaysHowToGiveANameWithBlanksOnlyWhenMoreFollowed) {
    const NameCase& c = GetParam();
    Sandbox box;
    if (!c.file.empty()) {
        box.write(c.file, "0 1\n1 -1\n");
    }
    const RunResult result = box.run(c.typed);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, failed_to_open(c.shown));
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_TRUE(result.err.starts_with("morvel: cannot open " + c.shown + ": ")) << result.err;
    if (c.advice.empty()) {
        EXPECT_EQ(result.err.find("the name ended"), std::string::npos) << result.err;
    } else {
        EXPECT_TRUE(result.err.ends_with(c.advice + "\n")) << result.err;
    }
}

const std::string MY_DATA_ADVICE =
    "; the name ended at the blank before \"data.txt\". To give a name with blanks, put it in "
    "double quotes: \"my data.txt\"";

const NameCase NAME_FAILURE_CASES[] = {
    // Typed without quotes, the name is "my", and the existing "my data.txt" is not opened.
    {"blank_in_an_unquoted_name", "my data.txt\n", "my", "my data.txt", MY_DATA_ADVICE},
    {"blanks_and_tabs_before_the_rest", "my \t data.txt \r\n", "my", "my data.txt",
     "; the name ended at the blank before \"data.txt\". To give a name with blanks, put it "
     "in double quotes: \"my \t data.txt\""},
    // A quote that does not close on its line opens no quoted name.
    {"quote_not_closed", "\"my data.txt\n", "\"my", "my data.txt", MY_DATA_ADVICE},
    {"nothing_after_the_name", "nosuch.txt   \r\n", "nosuch.txt", "", ""},
    // The next line is not the rest of the name's.
    {"more_on_the_next_line", "nosuch.txt\nmore words\n", "nosuch.txt", "", ""},
    // A quoted name is whole: what follows the closing quote is no part of it.
    {"quoted_name_missing_then_more", "\"no such.txt\" extra\n", "no such.txt", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Names, NameFailureTest, testing::ValuesIn(NAME_FAILURE_CASES),
                         [](const testing::TestParamInfo<NameCase>& case_info) {
                             return std::string(case_info.param.label);
                         });

// Quotes with nothing between them give no name, and say so rather than "cannot open : ...".
TEST(NameFailureTest, EmptyQuotesGiveNoName) {
    for (const char* typed : {"\"\"\n", "''\n"}) {
        const Sandbox box;
        const RunResult result = box.run(typed);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_status, 1) << typed;
        EXPECT_EQ(result.out, failed_to_open("")) << typed;
        EXPECT_EQ(result.err,
                  "morvel: no input file name was given: the quotes hold nothing; type the name "
                  "between them\n")
            << typed;
    }
}

// --- The command line ---

// A file dropped onto the program passes its name as the one argument: it is the input, shown
// after the prompt as if typed, and standard input is not read for a name.
struct ArgumentCase {
    const char* label;
    std::vector<std::string> arguments;
    std::string stdin_text;
    int status;
    // The transcript, or for a usage its first line.
    std::string out;
    // The start of the line on standard error; empty: there is none.
    std::string err;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.label;
}

// Blanks, letters outside ASCII and an en dash, as a file manager passes a dropped file.
const std::string WIDE_NAME =
    "Pr\xc3\xbc"
    "fstand \xe2\x80\x93 Lauf 3.txt";

const std::string USAGE_LINE = "Usage: morvel [FILE]\n";

const ArgumentCase ARGUMENT_CASES[] = {
    {"name", {NAME}, "", 0, with_name_shown(transcript(NAME, TWO_PEAKS_REPORT), NAME), ""},
    {"name_with_blanks_and_any_letters",
     {WIDE_NAME},
     "",
     0,
     with_name_shown(transcript(WIDE_NAME, TWO_PEAKS_REPORT), WIDE_NAME),
     ""},
    {"standard_input_left_unread",
     {NAME},
     "other.txt\n",
     0,
     with_name_shown(transcript(NAME, TWO_PEAKS_REPORT), NAME),
     ""},
    {"missing_file",
     {"nosuch.txt"},
     NAME + std::string("\n"),
     1,
     with_name_shown(failed_to_open("nosuch.txt"), "nosuch.txt"),
     "morvel: cannot open nosuch.txt: "},
    // The argument is the whole name: no advice on a name that ended at a blank.
    {"missing_file_with_a_blank",
     {"no such.txt"},
     "",
     1,
     with_name_shown(failed_to_open("no such.txt"), "no such.txt"),
     "morvel: cannot open no such.txt: "},
    {"empty_argument",
     {""},
     NAME + std::string("\n"),
     1,
     with_name_shown(failed_to_open(""), ""),
     "morvel: no input file name was given: the argument is empty"},
    {"help", {"--help"}, "", 0, USAGE_LINE, ""},
    {"help_in_windows_form", {"/?"}, "", 0, USAGE_LINE, ""},
};

class ArgumentTest : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTest, TakesTheNameOrGivesTheUsage) {
    const ArgumentCase& c = GetParam();
    Sandbox box;
    box.write("morvel.out", "earlier\n");
    std::ofstream(box.work() / fs::path(std::u8string(WIDE_NAME.begin(), WIDE_NAME.end())),
                  std::ios::binary)
        << TWO_PEAKS_DATA;
    box.write(NAME, TWO_PEAKS_DATA);
    RunOptions options;
    options.arguments = c.arguments;
    const RunResult result = box.run(c.stdin_text, options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, c.status);
    if (c.out == USAGE_LINE) {
        EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
        EXPECT_NE(result.out.find("Exit status"), std::string::npos) << result.out;
        EXPECT_EQ(box.read("morvel.out"), "earlier\n");
    } else {
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(box.read("morvel.out"), c.status == 0
                                              ? density_file(TWO_PEAKS_REPORT, TWO_PEAKS_DENSITIES)
                                              : "earlier\n");
    }
    if (c.err.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
        EXPECT_EQ(line_count(result.err), 1) << result.err;
        EXPECT_EQ(result.err.find("the name ended"), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentTest, testing::ValuesIn(ARGUMENT_CASES),
                         [](const testing::TestParamInfo<ArgumentCase>& case_info) {
                             return std::string(case_info.param.label);
                         });

// Several files dropped at once: morvel says that it takes one name and none of these, and
// runs as usual, the name typed at the prompt.
TEST(ArgumentsTest, SeveralAreRefusedAndTheRunGoesOnAsUsual) {
    const std::string notice =
        "morvel: morvel takes one argument, the input file's name, and was given 2; it takes "
        "none of them: type the input file's name at the prompt, in double quotes if it holds "
        "blanks (a file dropped onto morvel takes one at a time)\n";
    RunOptions options;
    options.arguments = {"C:\\data\\run 3.txt", "more"};
    const Outcome plain = run_on("0 2\n1 0\n2 2\n3 0\n");
    const Outcome with_arguments = run_on("0 2\n1 0\n2 2\n3 0\n", options);
    EXPECT_EQ(with_arguments.result.err, notice);
    EXPECT_EQ(with_arguments.result.exit_status, 0);
    EXPECT_EQ(with_arguments.result.out, plain.result.out);
    EXPECT_EQ(with_arguments.density, plain.density);

    // With a notice on the file as well, the status is that of the notice.
    const Outcome header = run_on("time accel\n0 2\n", options);
    EXPECT_TRUE(header.result.err.starts_with(notice)) << header.result.err;
    EXPECT_EQ(line_count(header.result.err), 2) << header.result.err;
    EXPECT_EQ(header.result.exit_status, 2);
}

// --- An offset far larger than the signal ---

// printf's text of `value` under `format`, "nan" for not-a-number on every platform.
std::string printed(const char* format, double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Noise on an offset (gravity under a small vibration): where the running sums lose sigma's
// digits so that the report's four change, a notice gives both sigmas and what to do, and the
// status is 2; the report still measures in the running sums' sigma. Where the four digits
// hold (1 mG on 10 G, no offset), nothing is said.
TEST(OffsetTest, SaysWhenTheRunningSumsLostSigmasDigits) {
    struct Case {
        double rms;
        double offset;
        bool noticed;
    };
    for (const Case c : {Case{1e-6, 1.0, true},
                         {1e-7, 1.0, true},
                         {1e-8, 1.0, true},
                         {1e-3, 10.0, false},
                         {1.0, 0.0, false}}) {
        std::mt19937 random(23);
        std::normal_distribution<double> gauss(0.0, c.rms);
        std::string text;
        double sum = 0.0;
        double squares = 0.0;
        std::vector<double> noise;
        for (int i = 0; i < 80'000; ++i) {
            const double x = c.offset + gauss(random);
            text += std::to_string(i) + " " + printed("%.17g", x) + "\n";
            sum += x;
            squares += x * x;
            noise.push_back(x - c.offset);  // exact: x and the offset are within a factor 2
        }
        const double n = static_cast<double>(noise.size());
        const double mean = sum / n;
        const double running = std::sqrt(squares / n - mean * mean);
        double noise_sum = 0.0;
        for (const double a : noise) {
            noise_sum += a;
        }
        double deviations = 0.0;
        for (const double a : noise) {
            deviations += (a - noise_sum / n) * (a - noise_sum / n);
        }
        const double sigma = std::sqrt(deviations / n);

        const Outcome run = run_on(text);
        const std::string name = printed("%g", c.rms) + " on " + printed("%g", c.offset);
        ASSERT_TRUE(run.result.exited) << name;
        EXPECT_EQ(run.result.exit_status, c.noticed ? 2 : 0) << name << run.result.err;
        // The figures measured in each sigma that the notice names where they differ: the
        // highest excursion and the peaks above 3 and 4 sigma of the de-meaned samples.
        double highest = 0.0;
        std::vector<double> peaks;
        for (std::size_t i = 0; i < noise.size(); ++i) {
            const double a = c.offset + noise[i] - mean;
            highest = std::fmax(highest, std::fabs(a));
            if (i > 0 && i + 1 < noise.size()) {
                const double before = c.offset + noise[i - 1] - mean;
                const double after = c.offset + noise[i + 1] - mean;
                if ((a >= before && a >= after && a > 0) || (a <= before && a <= after && a < 0)) {
                    peaks.push_back(std::fabs(a));
                }
            }
        }
        const auto above = [&peaks](double s, double height) {
            return std::count_if(peaks.begin(), peaks.end(),
                                 [&](double p) { return p / s > height; });
        };
        std::string figures;
        if (printed("%.4g", highest / sigma) != printed("%.4g", highest / running)) {
            figures += "the Highest Sigma would be";
        }
        for (const int height : {3, 4}) {
            if (above(sigma, height) != above(running, height)) {
                figures += "the number of peaks > " + std::to_string(height) + " sigma would be " +
                           std::to_string(above(sigma, height)) + " (not " +
                           std::to_string(above(running, height)) + ")";
            }
        }
        const std::string prefix =
            "morvel: the mean of export.txt, " + printed("%.6g", mean) +
            " G, is so much larger than its signal that the running sums lost sigma's digits: "
            "they give the Standard Deviation of " +
            printed("%.6g", running) +
            " G that the report, its counts and morvel.out measure in, but the deviations of the "
            "samples from the mean give " +
            printed("%.6g", sigma) + " G";
        const std::string suffix =
            ". Subtract the mean from the accelerations and run morvel "
            "again, or run: " +
            tool_command("peak_law") +
            " --density whole.out \"export.txt\" (it measures with the "
            "deviations' sigma).\n";
        if (!c.noticed) {
            EXPECT_EQ(run.result.err, "") << name;
        } else {
            const std::string& err = run.result.err;
            EXPECT_TRUE(err.starts_with(prefix)) << name << ": " << err;
            EXPECT_TRUE(err.ends_with(suffix)) << name << ": " << err;
            // Each figure that differs, in the order the report prints them.
            std::string named;
            for (const std::string& piece :
                 {std::string("the Highest Sigma would be"),
                  std::string("the number of peaks > 3 sigma would be "),
                  std::string("the number of peaks > 4 sigma would be ")}) {
                if (const std::size_t at = err.find(piece); at != std::string::npos) {
                    named +=
                        piece.ends_with("be ") ? err.substr(at, err.find(')', at) + 1 - at) : piece;
                }
            }
            EXPECT_EQ(named, figures) << name << ": " << err;
        }
        // The report's sigma is the running sums', in four digits and a three-digit exponent.
        std::string digits = printed("%.4g", running);
        if (const std::size_t e = digits.find('e');
            e != std::string::npos && digits.size() == e + 4) {
            digits.insert(e + 2, "0");  // a C library that writes two exponent digits
        }
        EXPECT_NE(run.result.out.find("Standard Deviation = " + field(digits) + " \n"),
                  std::string::npos)
            << name << ": " << digits;
    }
}

}  // namespace
}  // namespace morvel::e2e
