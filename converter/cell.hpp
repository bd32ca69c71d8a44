// One cell: read as a number (its decimal mark, perhaps thousands marks) and written as the
// shortest text of its double, by the quick route for the commonest cells and the general one
// for all others.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/simd.hpp"

namespace morvel::converter {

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
// Inline: the quick route of a line calls it for both of its cells.
inline bool write_plain_cell(std::string_view cell, char mark, std::size_t readable, char*& out) {
    // The fixed form, at most 26 characters, from the masks of the cell's digits, zeros and
    // marks: one copy of the digits from the first significant one, the mark made a point,
    // the end put after the last significant digit. Read: 32 characters for the masks and 24
    // from the mark or the first significant digit, from a copy where the text ends sooner.
    constexpr std::size_t READ = 48;
    if (cell.empty() || cell.size() > 24) {
        return false;
    }
    char padded[READ];
    const char* p = cell.data();
    if (readable < READ) {
        std::memcpy(padded, p, cell.size());
        std::fill(padded + cell.size(), padded + READ, '\0');
        p = padded;
    }
    const auto length = static_cast<int>(cell.size());
    const simd::CellClasses low = simd::cell_classes(p, mark);
    // The second sixteen characters only for a cell that reaches them: their bits are outside
    // the cell otherwise.
    const simd::CellClasses high =
        length > 16 ? simd::cell_classes(p + 16, mark) : simd::CellClasses{0, 0, 0};
    const std::uint32_t in_cell = (std::uint32_t{1} << length) - 1;
    const std::uint32_t digits = (low.digit | high.digit << 16) & in_cell;
    const std::uint32_t zeros = (low.zero | high.zero << 16) & in_cell;
    const bool negative = p[0] == '-';
    const std::uint32_t body = in_cell & ~std::uint32_t{negative};
    // Digits, and one mark at most.
    const std::uint32_t others = body & ~digits;
    if ((others & ~(low.mark | high.mark << 16)) != 0 || (others & (others - 1)) != 0) {
        return false;
    }
    const int point = others != 0 ? std::countr_zero(others) : length;  // the mark, or the end
    const int int_begin = negative ? 1 : 0;
    const std::uint32_t before_point = (std::uint32_t{1} << point) - 1;
    const std::uint32_t int_significant = body & before_point & ~zeros;
    const std::uint32_t frac_significant = digits & ~before_point & ~zeros;
    if (point == int_begin && point + 1 >= length) {
        return false;  // no digit
    }
    const int first = int_significant != 0 ? std::countr_zero(int_significant) : point;
    const int int_digits = point - first;
    const int frac_digits =
        frac_significant != 0 ? 31 - std::countl_zero(frac_significant) - point : 0;
    int n = 0;  // significant digits
    int e = 0;  // the exponent of the first of them
    if (int_digits > 0) {
        n = frac_digits > 0 ? int_digits + frac_digits
                            : 32 - std::countl_zero(int_significant) - first;
        e = int_digits - 1;
    } else if (frac_digits > 0) {
        const int first_frac = std::countr_zero(frac_significant);
        n = point + frac_digits - first_frac + 1;
        e = point - first_frac;
    } else {
        return false;  // zero: the general route writes it with its sign
    }
    const int fixed = (int_digits > 0 ? int_digits : 1) + (frac_digits > 0 ? 1 + frac_digits : 0);
    const int scientific = n + (n > 1 ? 1 : 0) + 2 + (e <= -100 || e >= 100 ? 3 : 2);
    // Whole numbers of more than 15 digits have the exact value of their double as fixed form.
    if (n > 15 || e < -307 || e > 307 || fixed > scientific || (frac_digits == 0 && e >= 15)) {
        return false;
    }
    char* o = out;
    *o = '-';
    o += negative;
    *o = '0';
    o += int_digits == 0;
    std::memcpy(o, p + first, 24);
    o[int_digits] = '.';
    out = o + int_digits + (frac_digits > 0 ? 1 + frac_digits : 0);
    return true;
}

enum class CellResult { written, empty, text, out_of_range, scaled_out_of_range };

// The general route: writes a cell's value, times `scale` if there is one, at `out` (room for
// 96 characters), moved past it.
CellResult write_value(std::string_view cell, char mark, char thousands,
                       const std::optional<double>& scale, char*& out);

}  // namespace morvel::converter
