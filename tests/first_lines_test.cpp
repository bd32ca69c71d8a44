// The first lines of an input: the first one that holds other than two numbers, when more
// numbers follow it.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "reader/first_lines.hpp"

namespace morvel {
namespace {

struct OddCase {
    const char* label;
    std::string head;
    std::optional<std::uint64_t> line;  // the line named, if any
    std::uint64_t numbers = 0;
};

void PrintTo(const OddCase& c, std::ostream* os) {
    *os << c.label;
}

class FindOddLineTest : public testing::TestWithParam<OddCase> {};

TEST_P(FindOddLineTest, NamesTheFirstOddLineFollowedByNumbers) {
    const OddCase& c = GetParam();
    const std::optional<OddLine> odd = find_odd_line(c.head);
    ASSERT_EQ(odd.has_value(), c.line.has_value());
    if (odd) {
        EXPECT_EQ(odd->line, *c.line);
        EXPECT_EQ(odd->numbers, c.numbers);
    }
}

std::string pairs(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "0.5 -1e-3\n";
    }
    return text;
}

const OddCase CASES[] = {
    {"pairs", "0 1\n2 3\n", {}},
    {"three_then_more", "0 1 2\n3 4\n", 1, 3},
    {"four_then_more", "0 1 2 3\n0.001 5 6 7\n", 1, 4},
    // Pairs laid out otherwise: every other number rises as times do, so no line is named.
    {"two_pairs_a_line", "0 1 2 3\n4 5 6 7\n", {}},
    {"one_number_a_line", "0\n0.5\n0.001\n-0.2\n0.002\n0.1\n0.003\n0.3\n", {}},
    {"pairs_across_lines", "0 1.5\n0.01 4.5\n0.02 1.5 0.03 -0.5\n0.04\n1.5\n", {}},
    // Too few times to tell, or times that do not rise: a time and three channels, or
    // accelerations alone, one a line.
    {"three_rising_times", "0\n0.5\n0.001\n-0.2\n0.002\n0.1\n", 1, 1},
    {"time_and_three_channels", "0 1 2 3\n0.001 4 5 6\n0.002 7 8 9\n0.003 1 2 3\n", 1, 4},
    {"accelerations_one_a_line", "0.5\n-0.2\n0.3\n-0.1\n0.4\n-0.3\n0.2\n0.1\n", 1, 1},
    {"equal_times", "0 1 0 2\n0 3 0 4\n", 1, 4},
    {"one_a_line", "1\n2\n", 1, 1},
    {"odd_line_later", "0 0.5\n\n0.001 0.3 0.2\n\n\n0.002 0.1\n", 3, 3},
    // Nothing follows: a lone time at the end says it already.
    {"odd_last_line", "0 1\n2 3 4\n \n", {}},
    // Numbers glued together are two, as the reader reads them.
    {"glued_numbers", "0 1.5-2\n3 4\n", 1, 3},
    // Reading stops at text, and what comes after is not looked at.
    {"text_before_the_odd_line", "time accel\n0 1 2\n3 4\n", {}},
    {"text_on_the_odd_line", "0 1 2x\n3 4\n", {}},
    {"text_after_the_odd_line", "0 1 2\nx\n", {}},
    {"text_after_a_number_on_the_next_line", "0 1 2\n3 x\n", 1, 3},
    // Line ends: CR LF, and a carriage return alone.
    {"crlf", "0 0.5\r\n0.001 0.3 0.2\r\n0.002 0.1\r\n", 2, 3},
    {"carriage_returns_alone",
     "0 1\r"
     "2 3\r"
     "4 5\r",
     {}},
    {"carriage_returns_alone_odd", "0 0.5\r0.001 0.3 0.2\r0.002 0.1\r", 2, 3},
    {"other_whitespace_inside_a_line", "0\t1\v2\f3\n4 5\n", 1, 4},
    // A line that does not end within the head may go on past it.
    {"unended_line", "0 1 2\n3 4", 1, 3},
    {"unended_odd_line", "0 1\n2 3 4", {}},
    // Only the first 100 lines, and the line of numbers after the 100th.
    {"odd_line_101", pairs(100) + "1 2 3\n4 5\n", {}},
    {"odd_line_100", pairs(99) + "1 2 3\n\n4 5\n", 100, 3},
    {"empty", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Heads, FindOddLineTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<OddCase>& case_info) {
                             return std::string(case_info.param.label);
                         });

}  // namespace
}  // namespace morvel
