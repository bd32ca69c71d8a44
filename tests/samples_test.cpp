#include "reader/samples.hpp"
#include "analysis/sample_sink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#include <csignal>
#endif

namespace {

using morvel::SampleReader;
using morvel::SampleStore;
using morvel::SignalStats;

struct Read {
    std::unique_ptr<SampleStore> store = std::make_unique<SampleStore>();
    SignalStats stats;
    bool left_out = false;
    morvel::ReadStop stop;

    std::vector<double> values() const {
        const auto v = store->view();
        return {v.begin(), v.end()};
    }
};

// Feeds `text` to a reader in blocks of at most `block` bytes, then ends the input.
Read read_in_blocks(const std::string& text, std::size_t block,
                    SampleReader::ReadPath path = SampleReader::ReadPath::best) {
    Read r;
    morvel::SampleSink sink(*r.store, r.stats);
    SampleReader reader(sink, path);
    for (std::size_t at = 0; at < text.size() && reader.wants_more(); at += block) {
        reader.feed({text.data() + at, std::min(block, text.size() - at)});
    }
    if (reader.wants_more()) {
        reader.finish();
    }
    r.left_out = reader.records_left_out();
    r.stop = reader.stop();
    return r;
}

Read read_whole(const std::string& text) {
    return read_in_blocks(text, text.size() + 1);
}

std::vector<std::uint64_t> bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> out;
    for (const double v : values) {
        out.push_back(std::bit_cast<std::uint64_t>(v));
    }
    return out;
}

struct RecordCase {
    std::string text;
    std::vector<double> accelerations;
};

class Records : public testing::TestWithParam<RecordCase> {};

TEST_P(Records, AreReadAsTimeAccelerationPairs) {
    const RecordCase& c = GetParam();
    const Read r = read_whole(c.text);
    EXPECT_EQ(bits(r.values()), bits(c.accelerations));
    double sum = 0.0;
    double squares = 0.0;
    for (const double a : c.accelerations) {
        sum += a;
        squares += a * a;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.stats.sum), std::bit_cast<std::uint64_t>(sum));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.stats.sum_of_squares),
              std::bit_cast<std::uint64_t>(squares));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Records,
    testing::Values(RecordCase{"0 1\n0.1 -2\n0.2 3\n", {1, -2, 3}}, RecordCase{"", {}},
                    RecordCase{" \n\t\r\n", {}},
                    RecordCase{"time accel\n0 1\n", {}},  // a header line ends the reading
                    RecordCase{"\xEF\xBB\xBF"
                               "0 1\n",
                               {}},                             // so does a byte order mark
                    RecordCase{"0 1\n1 2e\n3 4\n", {1, 0, 4}},  // a failed acceleration counts as 0
                    RecordCase{"0 1\n2", {1, 0}},               // a lone last time counts too
                    RecordCase{"0.0,1.0\n0.1,2.0\n", {0}},      // the comma stops the first record
                    RecordCase{"0\n1\n\n2\n3\n", {1, 3}},       // one number per line
                    RecordCase{"1 2 3\n4 5 6\n", {2, 4, 6}},    // a third column shifts the pairs
                    RecordCase{"1 -x 3 4", {0}},                // "-" is consumed, then "x" stops
                    RecordCase{"1 2 inf 3", {2}},               // words are not numbers
                    RecordCase{std::string("1 2\0 3 4", 8), {2}},  // a NUL byte is not whitespace
                    RecordCase{"0 1e400 1 -1e400", {INFINITY, -INFINITY}},
                    RecordCase{"1\v2\f3\r"
                               "4",
                               {2, 4}}));

// Every split of the input into two blocks, and one-byte blocks, give the records of the
// whole: numbers cut anywhere (sign, point, exponent) are put together again.
TEST(SampleReader, SplitAnywhereGivesTheSameRecords) {
    const std::string texts[] = {
        "0 1\n0.1 -2.5e-3\n0.2 +.75\n0.3 1E+2 0.4 -0.\n",
        "0 1\n1 2e\n3 4\n5 -\n",
        "1.5 2e+x 7 8",
        "12345678901234567890.123456789e-10 -.000000000000000000000001e+25\n9 1",
        "0.5 1e-400 0.5 2.4703282292062328e-324 1 1.7976931348623159e308",
    };
    for (const std::string& text : texts) {
        const Read whole = read_whole(text);
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            Read split;
            morvel::SampleSink sink(*split.store, split.stats);
            SampleReader reader(sink);
            reader.feed({text.data(), cut});
            if (reader.wants_more()) {
                reader.feed({text.data() + cut, text.size() - cut});
            }
            if (reader.wants_more()) {
                reader.finish();
            }
            EXPECT_EQ(bits(split.values()), bits(whole.values())) << text << " cut at " << cut;
            EXPECT_EQ(split.stats.sum, whole.stats.sum);
        }
        EXPECT_EQ(bits(read_in_blocks(text, 1).values()), bits(whole.values())) << text;
    }
}

// Where and why reading ended, whatever blocks the input arrives in: the reason, the records
// read, and for text that is not a number its offset and first bytes.
struct StopCase {
    std::string text;
    morvel::ReadEnd reason;
    std::int32_t records;
    std::uint64_t offset = 0;
    std::string stop_text = {};
    // The first acceleration that was not a number and counted as 0.0, reading going on.
    std::optional<std::uint64_t> counted = {};
    std::string counted_text = {};

    friend void PrintTo(const StopCase& c, std::ostream* os) {
        *os << '"' << morvel::printable(c.text) << '"';
    }
};

class ReadStops : public testing::TestWithParam<StopCase> {};

// The line and column of byte `offset` of `text`, counted here from the text itself.
morvel::TextPosition position_in(const std::string& text, std::uint64_t offset) {
    const std::string before = text.substr(0, static_cast<std::size_t>(offset));
    const std::size_t last_line_feed = before.rfind('\n');
    return {1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n')),
            last_line_feed == std::string::npos ? offset + 1 : offset - last_line_feed};
}

// Reads `text` in two blocks cut at `cut`, and notes the line and column of where reading
// stopped as read_records does for an input read only once.
struct SplitRead {
    Read read;
    std::size_t fed = 0;  // the bytes fed before reading ended
    std::optional<morvel::TextPosition> position;
    std::optional<morvel::TextPosition> counted_position;
};

SplitRead read_split(const std::string& text, std::size_t cut) {
    SplitRead r;
    morvel::SampleSink sink(*r.read.store, r.read.stats);
    SampleReader reader(sink);
    morvel::LineCounter lines;
    for (const std::span<const char> block :
         {std::span<const char>(text.data(), cut),
          std::span<const char>(text.data() + cut, text.size() - cut)}) {
        if (!reader.wants_more()) {
            break;
        }
        lines.count(block);
        reader.feed(block);
        lines.keep(reader.open_stop_offsets());
        r.fed += block.size();
    }
    if (reader.wants_more()) {
        reader.finish();
    }
    r.read.stop = reader.stop();
    r.position = lines.position_of(r.read.stop.offset);
    if (r.read.stop.counted_as_zero) {
        r.counted_position = lines.position_of(r.read.stop.counted_as_zero->offset);
    }
    return r;
}

TEST_P(ReadStops, AreTheSameInAnyBlocks) {
    const StopCase& c = GetParam();
    // The text is as far as the blocks fed hold it.
    const auto expect_stop = [&c](const Read& r, std::size_t fed, const std::string& how) {
        EXPECT_EQ(r.store->count, c.records) << how;
        EXPECT_EQ(r.stop.reason, c.reason) << how;
        if (c.reason == morvel::ReadEnd::not_a_number) {
            EXPECT_EQ(r.stop.offset, c.offset) << how;
            EXPECT_EQ(r.stop.text, c.stop_text.substr(
                                       0, fed - std::min(fed, static_cast<std::size_t>(c.offset))))
                << how;
        }
        ASSERT_EQ(r.stop.counted_as_zero.has_value(), c.counted.has_value()) << how;
        if (c.counted) {
            EXPECT_EQ(r.stop.counted_as_zero->offset, *c.counted) << how;
            EXPECT_EQ(r.stop.counted_as_zero->text, c.counted_text) << how;
        }
    };
    expect_stop(read_whole(c.text), c.text.size(), "one block");
    for (std::size_t cut = 1; cut < c.text.size(); ++cut) {
        const SplitRead split = read_split(c.text, cut);
        const std::string how = "cut at " + std::to_string(cut);
        expect_stop(split.read, split.fed, how);
        if (c.reason == morvel::ReadEnd::not_a_number) {
            EXPECT_EQ(split.position, position_in(c.text, c.offset)) << how;
        }
        if (c.counted) {
            EXPECT_EQ(split.counted_position, position_in(c.text, *c.counted)) << how;
        }
    }
}

using morvel::ReadEnd;

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadStops,
    testing::Values(
        StopCase{"0 1\n0.1 2\n", ReadEnd::input_end, 2}, StopCase{"", ReadEnd::input_end, 0},
        StopCase{" \n\t\r\n", ReadEnd::input_end, 0},
        StopCase{"0 1\n0.1", ReadEnd::lone_time, 2},  // the time counts, with 0.0
        StopCase{"0 1\n0.1 \n", ReadEnd::lone_time, 2},
        StopCase{"time accel\n0 1\n", ReadEnd::not_a_number, 0, 0, "time"},
        StopCase{"0,1\n0.1,2\n", ReadEnd::not_a_number, 1, 1, ",1"},
        StopCase{"0.1 2.5g\n0.2 1\n", ReadEnd::not_a_number, 1, 7, "g"},
        StopCase{"0 1\nnan 2\n", ReadEnd::not_a_number, 1, 4, "nan"},
        StopCase{"\xEF\xBB\xBF"
                 "0 1\n",
                 ReadEnd::not_a_number, 0, 0,
                 "\xEF\xBB\xBF"
                 "0"},
        StopCase{std::string("1 2\0 3 4", 8), ReadEnd::not_a_number, 1, 3, std::string(1, '\0')},
        // A failed acceleration that runs into the text that stops reading begins that text;
        // one followed by whitespace does not.
        StopCase{"0 -x 1", ReadEnd::not_a_number, 1, 2, "-x"},
        StopCase{"0 1e+x\n", ReadEnd::not_a_number, 1, 2, "1e+x"},
        StopCase{"0+ 5--)", ReadEnd::not_a_number, 2, 4, "--)", 1, "+"},
        StopCase{"0 1\n1 2e x", ReadEnd::not_a_number, 2, 9, "x", 6, "2e"},
        // 2e counts as 0.0 and reading goes on; the first of several is kept.
        StopCase{"0 1\n1 2e\n3 4\n", ReadEnd::input_end, 3, 0, {}, 6, "2e"},
        StopCase{"0 1\n1 2e\n3 4\n5 1e+\n6 -\n7 8\n", ReadEnd::input_end, 6, 0, {}, 6, "2e"},
        StopCase{"0 1\n1 -\n2 3\n4", ReadEnd::lone_time, 4, 0, {}, 6, "-"},
        // The last record's acceleration is text that is not a number, then the input ends.
        StopCase{"0 1\n2 -\n", ReadEnd::not_a_number, 2, 6, "-"},
        StopCase{"0 1\n2 abc", ReadEnd::not_a_number, 2, 6, "abc"},
        // At most STOP_TEXT_LENGTH bytes of the text.
        StopCase{"0 1 abcdefghijklmnopqrstuvwxyz 5", ReadEnd::not_a_number, 1, 4,
                 "abcdefghijklmnopqrst"},
        StopCase{std::string("0 1 -").append(30, '7').append("e+-"), ReadEnd::not_a_number, 1, 4,
                 std::string("-").append(19, '7')},
        // A failed acceleration runs into a time that the end of the input cuts short.
        StopCase{"0 .-1e", ReadEnd::not_a_number, 1, 2, ".-1e"},
        // Lines after the failed last acceleration: its place is where it stood.
        StopCase{"0 1\n2 -\n\n  \n", ReadEnd::not_a_number, 2, 6, "-"}));

TEST(SampleReader, StopsAtTheCapacityWithoutLookingAtTheTextAfter) {
    std::string text;
    for (std::int32_t i = 0; i < morvel::MAX_SAMPLES; ++i) {
        text += "0 1\n";
    }
    for (const std::string& after : {std::string("end of data\n"), std::string()}) {
        const Read r = read_whole(text + after);
        EXPECT_EQ(r.stop.reason, ReadEnd::capacity);
        EXPECT_EQ(r.store->count, morvel::MAX_SAMPLES);
        EXPECT_FALSE(r.left_out);
    }
}

// Text that sends the record loop down every branch: plain numbers of every length, forms
// that only the general scanner reads (exponents, long digit runs), numbers
// glued together without whitespace, and whitespace runs longer than the loop looks ahead.
// With a `rare_form` of N, exponents and glued numbers come only once in about N records, so
// that most windows hold plain numbers alone (the checked loop's case).
std::string varied_records(std::size_t count, std::uint64_t seed, std::uint64_t rare_form = 1) {
    auto below = [&seed](std::uint64_t n) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % n;
    };
    // A sign is always put before a number glued onto the one before it, where a digit or
    // point would continue that number.
    auto number = [&below, rare_form](bool glued) {
        std::string text;
        if (glued || below(3) == 0) {
            text += below(4) == 0 ? '+' : '-';
        }
        const std::uint64_t digits = 1 + below(below(8) == 0 ? 24 : 10);
        const std::uint64_t point = below(digits + 2);
        for (std::uint64_t d = 0; d < digits; ++d) {
            if (d == point) {
                text += '.';
            }
            text += static_cast<char>('0' + below(10));
        }
        if (below(10 * rare_form) == 0) {
            text += "e-" + std::to_string(below(30));
        }
        return text;
    };
    const char* const spaces[] = {" ", "\n", "\t", "\r\n", "  ", "\v\f"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += number(false);
        text += below(40) == 0 ? std::string(static_cast<std::size_t>(1 + below(150)), ' ')
                               : spaces[below(6)];
        text += number(false);
        if (below(60 * rare_form) == 0) {
            text += number(true);  // "1.5-2" is two numbers
        }
        text += spaces[below(6)];
    }
    return text;
}

// The record loops (for any processor and for this one) against reading one character at a
// time, which never enters them.
// Both kinds of text: every form everywhere, and windows of plain numbers with other forms
// now and then.
TEST(SampleReader, RecordLoopsAgreeWithReadingCharacterByCharacter) {
    for (const std::uint64_t rare_form : {1, 300}) {
        const std::string text = varied_records(60'000, 7, rare_form) + "\nend\n";
        const Read reference = read_in_blocks(text, 1);
        ASSERT_GT(reference.store->count, 30'000);
        for (const auto path : {SampleReader::ReadPath::best, SampleReader::ReadPath::portable}) {
            for (const std::size_t block :
                 {text.size() + 1, std::size_t{4096}, std::size_t{1000}, std::size_t{97}}) {
                const Read r = read_in_blocks(text, block, path);
                ASSERT_EQ(r.store->count, reference.store->count)
                    << "rare form " << rare_form << ", block " << block;
                EXPECT_EQ(bits(r.values()), bits(reference.values()))
                    << "rare form " << rare_form << ", block " << block;
                EXPECT_EQ(bits({r.stats.sum, r.stats.sum_of_squares}),
                          bits({reference.stats.sum, reference.stats.sum_of_squares}));
            }
        }
    }
}

// Plain numbers of lengths around the loops' limits (15 and 16 characters), every kind of
// whitespace, and now and then one spoiling token or byte: the record loops read the same
// values and stop at the same place and for the same reason as reading one character at a
// time, in blocks of every kind.
TEST(SampleReader, RecordLoopsStopWhereReadingCharacterByCharacterStops) {
    std::mt19937_64 random(12345);
    const auto below = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const std::string spaces[] = {" ", "\t", "\n", "\r\n", "\v", "\f", "  ", " \v\f "};
    const std::string spoilers[] = {".",
                                    "-",
                                    "+",
                                    "-.",
                                    "+.",
                                    "5.",
                                    "+.5",
                                    "-.5",
                                    "1.2.3",
                                    "1..2",
                                    "5-5",
                                    "1e5",
                                    "x",
                                    "\x80",
                                    "\xFF"
                                    "5",
                                    "5\xB0",
                                    "..5",
                                    "--5",
                                    "+-5",
                                    "5.-3",
                                    ".5.",
                                    std::string("\0"
                                                "123",
                                                4)};
    // A plain number of `length` characters (one more if it would hold no digit).
    const auto number = [&below](std::size_t length) {
        std::string n;
        if (length > 1 && below(3) == 0) {
            n += below(2) == 0 ? '-' : '+';
        }
        const std::size_t point = below(4) == 0 ? length : n.size() + below(length - n.size());
        while (n.size() < length) {
            n += n.size() == point ? '.' : static_cast<char>('0' + below(10));
        }
        if (n.find_first_of("0123456789") == std::string::npos) {
            n += '1';
        }
        return n;
    };
    const std::size_t lengths[] = {1, 2, 3, 5, 8, 9, 10, 14, 15, 16, 17, 20};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const std::size_t records = 1 + below(700);
        const std::size_t spoilt = below(4) == 0 ? records : below(records);
        for (std::size_t r = 0; r < records; ++r) {
            text += spaces[below(std::size(spaces))];
            if (below(200) == 0) {
                text += std::string(1 + below(80), ' ');
            }
            text += number(lengths[below(std::size(lengths))]);
            text += spaces[below(std::size(spaces))];
            text += r == spoilt ? spoilers[below(std::size(spoilers))]
                                : number(lengths[below(std::size(lengths))]);
        }
        text += "\n";
        const Read reference = read_in_blocks(text, 1);
        for (const auto path : {SampleReader::ReadPath::best, SampleReader::ReadPath::portable}) {
            for (const std::size_t block : {text.size() + 1, std::size_t{4096}, std::size_t{100},
                                            std::size_t{65 + below(200)}}) {
                const Read r = read_in_blocks(text, block, path);
                ASSERT_EQ(r.store->count, reference.store->count)
                    << "round " << round << ", block " << block;
                ASSERT_EQ(bits(r.values()), bits(reference.values())) << "round " << round;
                ASSERT_EQ(r.stop.reason, reference.stop.reason) << "round " << round;
                ASSERT_EQ(r.stop.offset, reference.stop.offset) << "round " << round;
            }
        }
    }
}

TEST(SampleReader, NumberLongerThanABlockIsReadInBoundedForm) {
    const std::string digits(3'000'000, '7');
    const std::string text = "0 0." + digits + "e1 1 " + digits + "e-2999999\n";
    const Read r = read_in_blocks(text, 4096);
    ASSERT_EQ(r.store->count, 2);
    EXPECT_EQ(r.values()[0], 7.7777777777777777);
    EXPECT_EQ(r.values()[1], 7.7777777777777777);
}

TEST(SampleReader, StopsAtCapacityAndTellsWhetherRecordsWereLeftOut) {
    std::string text;
    for (std::int32_t i = 0; i < morvel::MAX_SAMPLES; ++i) {
        text += "0 1\n";
    }
    const Read exact = read_whole(text);
    EXPECT_EQ(exact.store->count, morvel::MAX_SAMPLES);
    EXPECT_FALSE(exact.left_out);
    EXPECT_EQ(exact.stats.sum, static_cast<double>(morvel::MAX_SAMPLES));

    const Read trailing_text = read_whole(text + "end of data\n");
    EXPECT_FALSE(trailing_text.left_out);

    const Read one_more = read_in_blocks(text + "9 1000\n", 1 << 20);
    EXPECT_EQ(one_more.store->count, morvel::MAX_SAMPLES);
    EXPECT_TRUE(one_more.left_out);
    EXPECT_EQ(one_more.stats.sum, exact.stats.sum);  // the extra record changes nothing
    EXPECT_EQ(one_more.stats.sum_of_squares, exact.stats.sum_of_squares);
}

// Text of many records in mixed forms, with failed accelerations, long digit runs and values
// out of range (none that shifts the pairing, so reading goes through to the end).
std::string mixed_records(std::size_t count, unsigned seed) {
    std::uint64_t state = seed;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    const char* const odd[] = {
        "1e+",   "2e", "-.", "12345678901234567890123", "0.000000000000000000000001234", "9e-400",
        "7e400", "-0", "+.5"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += std::to_string(i) + (next() % 2 ? "\n" : " ");
        if (next() % 50 == 0) {
            text += odd[next() % std::size(odd)];
        } else {
            if (next() % 2 == 0) {
                text += '-';
            }
            text += std::to_string(next() % 1000);
            text += '.';
            text += std::to_string(next() % 1000000);
        }
        text += next() % 3 ? "\n" : "\t ";
    }
    return text;
}

// Reads `text` from a file through read_records into the sample store, as the program does.
struct FileRead {
    std::unique_ptr<SampleStore> store = std::make_unique<SampleStore>();
    SignalStats stats;
    morvel::ReadReport report;

    morvel::ReadReport read(morvel::os::File& input) {
        morvel::SampleSink sink(*store, stats);
        return morvel::read_records(input, sink);
    }
};

FileRead read_file(const std::string& text) {
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() /
                          ("morvel_samples_" + std::to_string(std::random_device{}()) + ".txt");
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        EXPECT_TRUE(file.good()) << path;
    }
    FileRead r;
    morvel::os::Opened input = morvel::os::open_input(path.string());
    EXPECT_TRUE(input.file.is_open()) << path << ": " << morvel::os::error_text(input.error);
    r.report = r.read(input.file);
    input.file.close();
    fs::remove(path);
    return r;
}

void expect_same_records(const FileRead& file, const Read& whole) {
    EXPECT_EQ(file.report.error, 0);
    const auto values = file.store->view();
    EXPECT_EQ(bits({values.begin(), values.end()}), bits(whole.values()));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(file.stats.sum),
              std::bit_cast<std::uint64_t>(whole.stats.sum));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(file.stats.sum_of_squares),
              std::bit_cast<std::uint64_t>(whole.stats.sum_of_squares));
}

TEST(ReadSamples, FileReadInBlocksGivesTheRecordsOfTheWholeText) {
    const std::string text = mixed_records(400'000, 11);  // several read blocks
    const Read whole = read_whole(text);
    ASSERT_GT(whole.store->count, 100'000);
    expect_same_records(read_file(text), whole);
}

// Reads `text` through read_records from a pipe, which cannot be read again, written in
// pieces of `piece` bytes by another thread.
FileRead read_pipe(const std::string& text, std::size_t piece) {
    FileRead r;
#if defined(_WIN32)
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    EXPECT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    morvel::os::File input(read_end);
    const auto write_piece = [write_end](const char* data, std::size_t size) {
        DWORD written = 0;
        return WriteFile(write_end, data, static_cast<DWORD>(size), &written, nullptr) &&
               written == size;
    };
    const auto close_write_end = [write_end] { CloseHandle(write_end); };
#else
    // A write after the reader stopped and closed its end fails, rather than ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe(ends), 0);
    morvel::os::File input(ends[0]);
    const auto write_piece = [fd = ends[1]](const char* data, std::size_t size) {
        return ::write(fd, data, size) == static_cast<ssize_t>(size);
    };
    const auto close_write_end = [fd = ends[1]] { ::close(fd); };
#endif
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size(); at += piece) {
            if (!write_piece(text.data() + at, std::min(piece, text.size() - at))) {
                break;  // the reader stopped early and closed its end
            }
        }
        close_write_end();
    });
    r.report = r.read(input);
    input.close();
    writer.join();
    return r;
}

// Line and column of the text that stops reading, in a file (read again for them) and in a
// pipe (counted as read, in whatever pieces the pipe gives), also past the first read block
// and in text that crosses its end. A file gives the whole text; a pipe as much of it as had
// come when reading stopped.
TEST(ReadSamples, TellTheLineAndColumnWhereReadingStopped) {
    const std::string line = "0.001 -0.5\n";
    std::string lines;
    while (lines.size() < 3 * morvel::READ_BLOCK) {
        lines += line;
    }
    const auto line_count = lines.size() / line.size();
    struct Case {
        std::string text;
        morvel::TextPosition position;
        std::string stop_text;
    };
    const Case cases[] = {
        {"time accel\n0 1\n", {1, 1}, "time"},
        {"0 1\r\n0.1 1\r\n0.2 x\r\n", {3, 5}, "x"},
        {lines + "0 1 end\n", {line_count + 1, 5}, "end"},
        // Text that crosses the end of the first block.
        {std::string(morvel::READ_BLOCK - 6, ' ') + "0 1 abcdef",
         {1, morvel::READ_BLOCK - 1},
         "abcdef"},
        // Lines after a failed last acceleration, written in pieces of their own.
        {"0 1\n2 -\n\n" + std::string(3 * 4000, ' ') + "\n", {2, 3}, "-"},
    };
    for (const Case& c : cases) {
        for (const bool pipe : {false, true}) {
            const FileRead r = pipe ? read_pipe(c.text, 4000) : read_file(c.text);
            EXPECT_EQ(r.report.error, 0u);
            EXPECT_EQ(r.report.stop.reason, morvel::ReadEnd::not_a_number);
            const char* const how = pipe ? "pipe" : "file";
            if (pipe) {
                EXPECT_FALSE(r.report.stop.text.empty()) << how;
                EXPECT_TRUE(c.stop_text.starts_with(r.report.stop.text)) << r.report.stop.text;
            } else {
                EXPECT_EQ(r.report.stop.text, c.stop_text) << how;
            }
            ASSERT_TRUE(r.report.stop_position.has_value()) << how;
            EXPECT_EQ(*r.report.stop_position, c.position)
                << how << ": " << r.report.stop_position->line << ':'
                << r.report.stop_position->column;
        }
    }
}

TEST(ReadSamples, PipeGivesTheRecordsOfTheWholeText) {
    const std::string text = mixed_records(100'000, 5);
    expect_same_records(read_pipe(text, 777), read_whole(text));
}

TEST(ReadSamples, ShortRecordsUpToTheCapacityAndOneMore) {
    std::string text;
    for (std::int32_t i = 0; i < morvel::MAX_SAMPLES; ++i) {
        text += i % 3 == 0 ? "0 1\n" : "1 2\n";
    }
    text += "9 1000\n";
    const Read whole = read_whole(text);
    const FileRead file = read_file(text);
    expect_same_records(file, whole);
    EXPECT_EQ(file.store->count, morvel::MAX_SAMPLES);
    EXPECT_TRUE(file.report.records_left_out);
}

}  // namespace
