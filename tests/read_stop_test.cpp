// Where reading stopped: the place the StopKeeper settles on, its line and column, and its
// bytes in printable form.
#include "reader/read_stop.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using morvel::TextPosition;

struct PositionCase {
    std::string_view text;
    TextPosition from;
    TextPosition after;
};

class PositionAfter : public testing::TestWithParam<PositionCase> {};

TEST_P(PositionAfter, CountsLineFeedsAndBytes) {
    const PositionCase& c = GetParam();
    EXPECT_EQ(morvel::position_after(c.from, c.text), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PositionAfter,
    testing::Values(PositionCase{"", {1, 1}, {1, 1}}, PositionCase{"abc", {1, 1}, {1, 4}},
                    PositionCase{"abc", {7, 5}, {7, 8}},          // goes on from `from`
                    PositionCase{"ab\ncd", {7, 5}, {8, 3}},       // a new line starts at 1
                    PositionCase{"\n", {1, 9}, {2, 1}},           // the line feed itself
                    PositionCase{"a\r\nb\n\n", {1, 1}, {4, 1}},   // a return is one more byte
                    PositionCase{"\xC3\xA9x", {1, 1}, {1, 4}}));  // bytes, not characters

// Long texts, where line feeds are counted many bytes at a time: every count must be exact,
// also when every byte is a line feed.
TEST(PositionAfter, CountsLongTextsExactly) {
    std::string lines;
    for (int i = 0; i < 5000; ++i) {
        lines += i % 7 == 0 ? "\n" : "0.001 -0.5\n";
    }
    EXPECT_EQ(morvel::position_after({1, 1}, lines + "xyz"), (TextPosition{5001, 4}));
    EXPECT_EQ(morvel::position_after({1, 1}, std::string(70'001, '\n')), (TextPosition{70'002, 1}));
    EXPECT_EQ(morvel::position_after({1, 1}, std::string(70'001, 'x')), (TextPosition{1, 70'002}));
}

// Blocks counted one after the other, with only the last one at hand: a place in an earlier
// block is known if it was kept while its block was the last, and only then.
TEST(LineCounter, FindsPositionsInTheLastBlockAndThoseKept) {
    const std::string first = "0 1\n0.1 2\n0.2 ab";  // "ab" at offset 14, line 3, column 5
    const std::string second = "cd\n0.3 4\n\n";
    morvel::LineCounter lines;
    lines.count(first);
    EXPECT_EQ(lines.position_of(14), (TextPosition{3, 5}));
    lines.keep({14, std::nullopt});
    lines.count(second);
    lines.keep({14, first.size() + 3});  // one kept before, one in this block
    EXPECT_EQ(lines.position_of(14), (TextPosition{3, 5}));
    EXPECT_EQ(lines.position_of(first.size()), (TextPosition{3, 7}));
    EXPECT_EQ(lines.position_of(first.size() + 3), (TextPosition{4, 1}));
    EXPECT_EQ(lines.position_of(3), std::nullopt);  // an earlier block, not kept
    lines.count({});                                // the end of the input
    EXPECT_EQ(lines.position_of(14), (TextPosition{3, 5}));
    EXPECT_EQ(lines.position_of(first.size() + 3), (TextPosition{4, 1}));
    lines.keep({std::nullopt, std::nullopt});
    EXPECT_EQ(lines.position_of(14), std::nullopt);  // no longer kept
    EXPECT_EQ(lines.position_of(first.size() + second.size()), (TextPosition{6, 1}));
}

TEST(Printable, EscapesWhatIsNotPrintableAscii) {
    EXPECT_EQ(morvel::printable("time"), "time");
    EXPECT_EQ(morvel::printable(std::string_view("\0x", 2)), "\\x00x");
    EXPECT_EQ(morvel::printable("\xEF\xBB\xBF"
                                "0"),
              "\\xEF\\xBB\\xBF0");
    EXPECT_EQ(morvel::printable("\t\x7F~ "), "\\x09\\x7F~ ");
    // The backslash and the double quote too: the text is shown between double quotes.
    EXPECT_EQ(morvel::printable("a\\b\"c"), "a\\x5Cb\\x22c");
}

// The text of a failed conversion at `offset`, ended by whitespace (closed) or not (open).
morvel::StopText text_at(std::uint64_t offset, std::string bytes, bool open = false) {
    return {offset, std::move(bytes), open};
}

// What the StopKeeper settles on when reading stops at a time, after a failed acceleration
// or not.
struct KeeperCase {
    const char* what;
    std::int64_t failed_record;  // the record whose acceleration failed, -1 for none
    std::uint64_t failed_end;    // where that conversion ended
    std::int64_t records;        // the records read when the time failed
    morvel::StopText time;       // the time's text
    std::uint64_t offset;        // the place settled on
    std::string text;
};

TEST(StopKeeper, SettlesWhereTheTextThatIsNotANumberBegins) {
    const KeeperCase cases[] = {
        // "0 -x": the acceleration's "-" ran into the time's "x".
        {"run into", 0, 3, 1, text_at(3, "x"), 2, "-x"},
        // "0 - x": whitespace between them.
        {"apart", 0, 3, 1, text_at(4, "x"), 4, "x"},
        // An earlier record's acceleration failed; the last one's did not.
        {"earlier", 0, 3, 2, text_at(3, "x"), 3, "x"},
        {"none", -1, 0, 1, text_at(4, "x"), 4, "x"},
    };
    for (const KeeperCase& c : cases) {
        morvel::StopKeeper keeper;
        if (c.failed_record >= 0) {
            keeper.acceleration_failed(c.failed_record, text_at(2, "-", true), c.failed_end);
        }
        keeper.time_failed(c.records, c.time);
        keeper.end(morvel::ReadEnd::not_a_number);
        const morvel::ReadStop stop = keeper.stop();
        EXPECT_EQ(stop.offset, c.offset) << c.what;
        EXPECT_EQ(stop.text, c.text) << c.what;
        EXPECT_EQ(keeper.open_offsets(c.records)[0], c.offset) << c.what;
    }
}

TEST(StopKeeper, InputEndedAfterAFailedLastAccelerationStopsThere) {
    morvel::StopKeeper keeper;
    keeper.acceleration_failed(1, text_at(6, "abc"), 9);
    EXPECT_EQ(keeper.input_ended(3), morvel::ReadEnd::input_end);  // a record came after it
    EXPECT_EQ(keeper.open_offsets(2)[1], std::optional<std::uint64_t>(6));
    EXPECT_EQ(keeper.input_ended(2), morvel::ReadEnd::not_a_number);
    keeper.end(morvel::ReadEnd::not_a_number);
    EXPECT_EQ(keeper.stop().offset, 6u);
    EXPECT_EQ(keeper.stop().text, "abc");
}

// A number cut by a block end is a place that may yet be where reading stopped, until it
// ends; its text gathers across the blocks, up to whitespace.
TEST(StopKeeper, KeepsTheCutNumberWhileItLasts) {
    morvel::StopKeeper keeper;
    const std::string first = "0 1e";
    const std::string second = "+x 5";
    keeper.cut_begins(2, first.data() + 2, first.data() + first.size());
    EXPECT_EQ(keeper.open_offsets(0)[0], std::optional<std::uint64_t>(2));
    keeper.cut_goes_on(second.data(), second.data() + second.size());
    EXPECT_EQ(keeper.cut().bytes, "1e+x");
    keeper.cut_ends();
    EXPECT_FALSE(keeper.open_offsets(0)[0].has_value());
}

}  // namespace
