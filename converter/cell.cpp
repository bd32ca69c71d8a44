#include "converter/cell.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "common/c_locale.hpp"
#include "converter/converter.hpp"
#include "converter/fields.hpp"
#include "number/decimal.hpp"

namespace morvel::converter {

namespace {

// A number cell taken apart: mantissa * 10^power with at most 19 significant digits; `inexact`
// if digits other than zeros were dropped beyond them.
struct Parsed {
    bool negative;
    std::uint64_t mantissa;
    int digits;  // significant digits in the mantissa (0 for zero)
    std::int32_t power;
    bool inexact;
    char text[32];  // the mantissa's digits, and room for write_digits to copy 16 bytes
};

constexpr std::int32_t POWER_LIMIT = 100000;  // far beyond any double
// Beyond the digits any cell in memory can hold, so that the power of ten of the digits and
// the exponent add up without overflow before they are limited to POWER_LIMIT.
constexpr std::int64_t EXPONENT_LIMIT = std::int64_t{1} << 56;

// The significant digits of a number as they are read: at most 19 kept in the mantissa, the
// others dropped into the power of ten, counted in 64 bits since a cell may hold more than
// 2^31 of them.
struct Digits {
    std::uint64_t mantissa = 0;
    int kept = 0;
    std::int64_t power = 0;
    bool inexact = false;  // digits other than zeros were dropped

    // A digit before the decimal mark, or (`fraction`) after it.
    void add(char c, bool fraction, char* text) {
        const auto d = static_cast<unsigned>(c - '0');
        if (mantissa == 0 && d == 0) {
            power -= fraction ? 1 : 0;
        } else if (kept < 19) {
            mantissa = mantissa * 10 + d;
            text[kept++] = c;
            power -= fraction ? 1 : 0;
        } else {
            power += fraction ? 0 : 1;
            inexact |= d != 0;
        }
    }
};

// The exponent at p ("e", a sign, digits), limited to EXPONENT_LIMIT; false if there are no
// digits.
bool read_exponent(const char*& p, const char* end, std::int64_t& exponent) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !is_digit(*p)) {
        return false;
    }
    exponent = 0;
    for (; p < end && is_digit(*p); ++p) {
        exponent = std::min(EXPONENT_LIMIT, exponent * 10 + (*p - '0'));
    }
    exponent = negative ? -exponent : exponent;
    return true;
}

// The whole of [p, end) as a number with decimal mark `mark`, or false. With a `thousands`
// mark ('\0' for none), the integer digits may stand in groups: one to three digits, then
// groups of three, each after the mark ("25.018,3", "1,234,567.5").
bool parse_number(const char* p, const char* end, char mark, char thousands, Parsed& out) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    Digits digits;
    bool any = false;
    int group = 0;         // digits since the start or the last thousands mark
    bool grouped = false;  // a thousands mark was read
    for (; p < end; ++p) {
        if (is_digit(*p)) {
            any = true;
            ++group;
            digits.add(*p, false, out.text);
        } else if (thousands != '\0' && *p == thousands) {
            if (group == 0 || group > 3 || (grouped && group != 3)) {
                return false;
            }
            grouped = true;
            group = 0;
        } else {
            break;
        }
    }
    if (grouped && group != 3) {
        return false;
    }
    if (p < end && *p == mark) {
        for (++p; p < end && is_digit(*p); ++p) {
            any = true;
            digits.add(*p, true, out.text);
        }
    }
    if (!any) {
        return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        std::int64_t exponent = 0;
        if (!read_exponent(p, end, exponent)) {
            return false;
        }
        digits.power += exponent;
    }
    if (p != end) {
        return false;
    }
    std::int64_t power = std::clamp<std::int64_t>(digits.power, -POWER_LIMIT, POWER_LIMIT);
    if (digits.mantissa == 0) {
        power = 0;
    } else if (!digits.inexact) {
        while (digits.mantissa % 10 == 0) {
            digits.mantissa /= 10;
            --digits.kept;
            ++power;
        }
    }
    out.negative = negative;
    out.mantissa = digits.mantissa;
    out.digits = digits.kept;
    out.power = static_cast<std::int32_t>(power);
    out.inexact = digits.inexact;
    return true;
}

// The value of a parsed number, correctly rounded; false if it is beyond the doubles.
// `cell` is its text, for the numbers that exact arithmetic cannot convert.
bool value_of(const Parsed& number, std::string_view cell, char mark, char thousands,
              double& value) {
    if (number.mantissa == 0) {
        value = number.negative ? -0.0 : 0.0;
        return true;
    }
    const Decimal decimal{number.mantissa, number.power, number.negative};
    if (!number.inexact && is_exact(decimal)) {
        value = exact_value(decimal);
        return true;
    }
    // The library's correctly rounded conversion, on the text with a decimal point and
    // without a plus sign or thousands marks: on the stack for a cell of any sensible length.
    char small[64];
    std::string large;
    char* text = small;
    if (cell.size() >= sizeof small) {
        large.resize(cell.size() + 1);
        text = large.data();
    }
    std::size_t length = 0;
    for (const char c : cell) {
        if (c == mark) {
            text[length++] = '.';
        } else if (c != '+' && (thousands == '\0' || c != thousands)) {
            text[length++] = c;
        }
    }
    text[length] = '\0';
    const auto [end, ec] = std::from_chars(text, text + length, value);
    if (ec == std::errc{} && std::isfinite(value)) {
        return true;
    }
    const std::int32_t exponent = number.digits - 1 + number.power;
    if (exponent > 0) {
        return false;  // beyond the largest double
    }
    value = std::strtod(text, nullptr);  // the tiny value, or 0 with its sign
    return true;
}

// Writes mantissa * 10^power, negated if `negative`, as std::to_chars writes the shortest
// form: the fixed or the exponent form, whichever is shorter (fixed at a tie), the exponent
// with a sign and at least two digits.
// `digits` holds the n digits of the mantissa and at least 16 bytes; `out` has room for 16 bytes
// past the text.
char* write_digits(char* out, bool negative, const char* digits, int n, std::int32_t power) {
    if (negative) {
        *out++ = '-';
    }
    const std::int32_t e = n - 1 + power;
    const int scientific = n + (n > 1 ? 1 : 0) + 2 + (std::abs(e) >= 100 ? 3 : 2);
    const int fixed = power >= 0 ? n + power : e >= 0 ? n + 1 : n + 1 - e;
    if (fixed <= scientific) {
        // At most 15 digits: each copy is of 16 bytes, the excess overwritten or past the end.
        if (power >= 0) {
            std::memcpy(out, digits, 16);
            out = std::fill_n(out + n, power, '0');
        } else if (e >= 0) {
            std::memcpy(out, digits, 16);
            out[e + 1] = '.';
            std::memcpy(out + e + 2, digits + e + 1, 16);
            out += n + 1;
        } else {
            *out++ = '0';
            *out++ = '.';
            out = std::fill_n(out, -e - 1, '0');
            std::memcpy(out, digits, 16);
            out += n;
        }
        return out;
    }
    *out++ = digits[0];
    if (n > 1) {
        *out++ = '.';
        std::memcpy(out, digits + 1, 16);
        out += n - 1;
    }
    *out++ = 'e';
    *out++ = e < 0 ? '-' : '+';
    const std::int32_t magnitude = std::abs(e);
    if (magnitude < 10) {
        *out++ = '0';
    }
    return std::to_chars(out, out + 4, magnitude).ptr;
}

// Whether the digits of a parsed number are the shortest text of its double: so for at most
// 15 significant digits in the range of normal doubles, where distinct numbers of 15 digits
// are distinct doubles.
// Beyond 10^15 the fixed form of a whole number is the exact value of its double, not the
// digits of the cell followed by zeros: such numbers take the library's route.
bool digits_are_shortest(const Parsed& number) {
    const std::int32_t e = number.digits - 1 + number.power;
    return !number.inexact && number.digits <= 15 && e >= -307 && e <= 307 &&
           (number.power <= 0 || e < 15);
}

}  // namespace

bool is_number(std::string_view cell, char mark, char thousands) {
    Parsed number{};
    return parse_number(cell.data(), cell.data() + cell.size(), mark, thousands, number);
}

char* write_double(char* out, double value) {
    return std::to_chars(out, out + 32, value).ptr;
}

CellResult write_value(std::string_view cell, char mark, char thousands,
                       const std::optional<double>& scale, char*& out) {
    while (!cell.empty() && is_blank(cell.front())) {
        cell.remove_prefix(1);
    }
    while (!cell.empty() && is_blank(cell.back())) {
        cell.remove_suffix(1);
    }
    if (cell.empty()) {
        return CellResult::empty;
    }
    Parsed number{};
    if (!parse_number(cell.data(), cell.data() + cell.size(), mark, thousands, number)) {
        return CellResult::text;
    }
    if (!scale) {
        if (number.mantissa == 0) {
            out = write_digits(out, number.negative, "0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 1, 0);
            return CellResult::written;
        }
        if (digits_are_shortest(number)) {
            out = write_digits(out, number.negative, number.text, number.digits, number.power);
            return CellResult::written;
        }
    }
    double value = 0.0;
    if (!value_of(number, cell, mark, thousands, value)) {
        return CellResult::out_of_range;
    }
    if (scale) {
        value *= *scale;
        if (!std::isfinite(value)) {
            return CellResult::scaled_out_of_range;
        }
    }
    out = write_double(out, value);
    return CellResult::written;
}

CellNumber read_cell(std::string_view cell, char mark, char thousands) {
    while (!cell.empty() && is_blank(cell.front())) {
        cell.remove_prefix(1);
    }
    while (!cell.empty() && is_blank(cell.back())) {
        cell.remove_suffix(1);
    }
    Parsed number{};
    if (cell.empty()) {
        return {CellNumber::Kind::empty, 0.0};
    }
    if (!parse_number(cell.data(), cell.data() + cell.size(), mark, thousands, number)) {
        return {CellNumber::Kind::text, 0.0};
    }
    double value = 0.0;
    if (!value_of(number, cell, mark, thousands, value)) {
        return {CellNumber::Kind::out_of_range, 0.0};
    }
    return {CellNumber::Kind::number, value};
}

char* write_cell(std::string_view cell, char mark, char* out, char thousands) {
    // The routes of the conversion: the quick one for plain cells, else the general one.
    return write_plain_cell(cell, mark, cell.size(), out) ||
                   write_value(cell, mark, thousands, std::nullopt, out) == CellResult::written
               ? out
               : nullptr;
}

}  // namespace morvel::converter
