// The layout of the first lines of an input: a line that does not hold two numbers, which
// shifts the pairing of every number after it without stopping the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvel {

// How much of the start of the input the front end keeps for what it says about the file's
// form (ReadReport::head), and how many of its lines are looked at.
inline constexpr std::size_t HEAD_BYTES = std::size_t{16} << 10;
inline constexpr std::uint64_t FIRST_LINES = 100;
// Pairs laid out otherwise (one number a line, two pairs a line) are told from an odd line by
// their times: at least this many of them, each above the one before.
inline constexpr std::uint64_t MIN_RISING_TIMES = 4;

struct OddLine {
    std::uint64_t line;     // from 1
    std::uint64_t numbers;  // how many numbers it holds
};

// The first of the first FIRST_LINES lines of `head` (the start of an input) that holds
// numbers, but other than two, and is followed by a line that holds numbers: the pairs after
// it are not the lines of the file. Numbers are counted as the reader reads them ("1.5-2" is
// two). Lines end at a line feed or at a carriage return not followed by one; a line that
// does not end within `head` may go on past it, and shows only whether numbers follow. The
// look ends at the first text that is not a number, where reading stops (or a number fails).
// No line is named when every other number of the first lines, from the first, rises as the
// times of pairs do (MIN_RISING_TIMES of them at least): the pairs are whole, only laid out
// otherwise.
std::optional<OddLine> find_odd_line(std::string_view head) noexcept;

}  // namespace morvel
