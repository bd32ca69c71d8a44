// Describing where reading stopped: line and column of a place in the text, and its bytes in
// printable form.
#include "read_stop.hpp"

#include <gtest/gtest.h>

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

}  // namespace
