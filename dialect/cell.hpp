// One cell: read as a number (its decimal mark, perhaps thousands marks) and written as the
// shortest text of its double, by the quick route for the commonest cells and the general one
// for all others.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace morvel::pairs {

// Whether the whole cell is a number with decimal mark `mark` and thousands mark `thousands`
// ('\0' for none).
bool is_number(std::string_view cell, char mark, char thousands = '\0');

// Writes the shortest text of `value` at `out` (room for 32 characters); returns the end.
char* write_double(char* out, double value);

// The quick route of the commonest cell: [sign] digits [mark digits], no blanks, no exponent,
// at most 15 significant digits, whose shortest text is its fixed form, written at `out`
// (moved past it). False for any other cell, with `out` where it was (the room after it may
// have been written: room for 32 characters). `readable`: the characters readable from
// cell.data() on, at least cell.size().
bool write_plain_cell(std::string_view cell, char mark, std::size_t readable, char*& out);

enum class CellResult { written, empty, text, out_of_range };

// The general route: writes a cell's value, times `scale` if there is one, at `out` (room for
// 96 characters), moved past it.
CellResult write_value(std::string_view cell, char mark, char thousands,
                       const std::optional<double>& scale, char*& out);

}  // namespace morvel::pairs
