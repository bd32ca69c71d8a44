#include "pairs_lib.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "decimal.hpp"
#include "simd.hpp"

namespace morvel::pairs {

namespace {

[[noreturn]] void fail(std::string message) {
    throw Failure{std::move(message)};
}

// ---- Encodings ----

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, which no number holds.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) {
        fail("the UTF-16 text ends in the middle of a character (an odd number of bytes)");
    }
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 8);
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? (std::uint32_t{a} << 8 | b) : (std::uint32_t{b} << 8 | a);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        append_utf8(out, code);
    }
    return out;
}

// Whether `text` is valid UTF-8 (plain ASCII is checked eight bytes at a time); with
// `may_be_cut`, a character cut by the end counts as valid.
bool is_utf8(std::string_view text, bool may_be_cut) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        const int more = lead >= 0xC2 && lead < 0xE0   ? 1
                         : lead >= 0xE0 && lead < 0xF0 ? 2
                         : lead >= 0xF0 && lead < 0xF5 ? 3
                                                       : -1;
        if (more < 0) {
            return false;
        }
        if (end - p <= more) {
            return may_be_cut;
        }
        for (int k = 1; k <= more; ++k) {
            if ((p[k] & 0xC0) != 0x80) {
                return false;
            }
        }
        // Overlong three- and four-byte forms, surrogates, and beyond U+10FFFF.
        if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] >= 0xA0) ||
            (lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] >= 0x90)) {
            return false;
        }
        p += 1 + more;
    }
    return true;
}

// Windows-1252, the code page of spreadsheets saved as "CSV" on Western European Windows, to
// UTF-8. (Its bytes 0x80 to 0x9F are letters and signs; 0xA0 to 0xFF are Latin-1's.)
std::string windows1252_to_utf8(std::string_view bytes) {
    static constexpr std::uint16_t HIGH[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            append_utf8(out, byte < 0xA0 ? HIGH[byte - 0x80] : std::uint32_t{byte});
        }
    }
    return out;
}

// ---- Lines and fields ----

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

char separator_char(Separator separator) {
    switch (separator) {
        case Separator::comma:
            return ',';
        case Separator::semicolon:
            return ';';
        case Separator::tab:
            return '\t';
        case Separator::pipe:
            return '|';
        default:
            return '\0';
    }
}

// The lines of the text: ended by LF (a CR before it is dropped), or, in a text with no LF,
// by CR.
class Lines {
  public:
    explicit Lines(std::string_view text, std::size_t from = 0, long first_number = 1)
        : text_(text),
          pos_(from),
          number_(first_number - 1),
          end_(text.find('\n') != std::string_view::npos ? '\n' : '\r') {}

    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        const void* found = std::memchr(text_.data() + pos_, end_, text_.size() - pos_);
        const std::size_t stop =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data())
                  : text_.size();
        start_ = pos_;
        line = text_.substr(pos_, stop - pos_);
        if (end_ == '\n' && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        pos_ = stop + 1;
        ++number_;
        return true;
    }
    long number() const { return number_; }
    std::size_t start() const { return start_; }

  private:
    std::string_view text_;
    std::size_t pos_;
    long number_;
    char end_;
    std::size_t start_ = 0;
};

struct Field {
    std::string_view text;  // without the blanks around it and without its quotes
    std::size_t offset;     // where `text` starts in the line
    bool quoted;
};

// Splits a line into its fields. False if a quoted field is not closed, or is followed by
// other text than a separator; `bad` is then where.
bool split_line(std::string_view line, Separator separator, std::vector<Field>& fields,
                std::size_t& bad) {
    fields.clear();
    const std::size_t n = line.size();
    const char sep = separator_char(separator);
    const auto blank = [&](char c) { return c == ' ' || (c == '\t' && sep != '\t'); };
    std::size_t p = 0;
    // A quoted field at p: its text, and p after the closing quote.
    const auto quoted = [&]() -> bool {
        const std::size_t open = p;
        std::size_t q = p + 1;
        for (;;) {
            q = line.find('"', q);
            if (q == std::string_view::npos) {
                bad = open;
                return false;
            }
            if (q + 1 < n && line[q + 1] == '"') {
                q += 2;
                continue;
            }
            break;
        }
        fields.push_back({line.substr(open + 1, q - open - 1), open + 1, true});
        p = q + 1;
        return true;
    };
    if (separator == Separator::none) {
        while (p < n && blank(line[p])) {
            ++p;
        }
        std::size_t end = n;
        while (end > p && blank(line[end - 1])) {
            --end;
        }
        if (end - p >= 2 && line[p] == '"' && line[end - 1] == '"') {
            fields.push_back({line.substr(p + 1, end - p - 2), p + 1, true});
        } else {
            fields.push_back({line.substr(p, end - p), p, false});
        }
        return true;
    }
    if (separator == Separator::blanks) {
        for (;;) {
            while (p < n && blank(line[p])) {
                ++p;
            }
            if (p == n) {
                return true;
            }
            if (line[p] == '"') {
                if (!quoted()) {
                    return false;
                }
                if (p < n && !blank(line[p])) {
                    bad = p;
                    return false;
                }
            } else {
                const std::size_t start = p;
                while (p < n && !blank(line[p])) {
                    ++p;
                }
                fields.push_back({line.substr(start, p - start), start, false});
            }
        }
    }
    for (;;) {
        while (p < n && blank(line[p])) {
            ++p;
        }
        if (p < n && line[p] == '"') {
            if (!quoted()) {
                return false;
            }
            while (p < n && blank(line[p])) {
                ++p;
            }
            if (p < n && line[p] != sep) {
                bad = p;
                return false;
            }
        } else {
            const std::size_t start = p;
            while (p < n && line[p] != sep) {
                ++p;
            }
            std::size_t end = p;
            while (end > start && blank(line[end - 1])) {
                --end;
            }
            fields.push_back({line.substr(start, end - start), start, false});
        }
        if (p == n) {
            return true;
        }
        ++p;  // the separator
    }
}

// The text of a quoted field with each doubled quote made single.
std::string unquoted(const Field& field) {
    std::string text(field.text);
    if (field.quoted) {
        for (std::size_t at = text.find("\"\""); at != std::string::npos;
             at = text.find("\"\"", at + 1)) {
            text.erase(at, 1);
        }
    }
    return text;
}

// Column of byte `offset` of a line, counted in characters from 1 (UTF-8 continuation bytes
// do not count).
std::size_t column_of(std::string_view line, std::size_t offset) {
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < line.size(); ++i) {
        column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    }
    return column;
}

// At most `limit` characters of a cell, as a message quotes it: in double quotes, with control
// characters (and in text that is not UTF-8, every byte beyond ASCII) as \xHH.
std::string quoted_text(std::string_view text, std::size_t limit = 20) {
    std::string shown;
    std::size_t characters = 0;
    const bool utf8 = is_utf8(text, false);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80 && ++characters > limit) {
            shown += "...";
            break;
        }
        if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80)) {
            const char hex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 15];
        } else {
            shown += c;
        }
    }
    return "\"" + shown + "\"";
}

constexpr std::size_t NAME_LIMIT = 80;  // characters of a column's name in the report

std::string place(long line, std::size_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// ---- Numbers ----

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

// The whole of [p, end) as a number with decimal mark `mark`, or false. With a `thousands`
// mark ('\0' for none), the integer digits may stand in groups: one to three digits, then
// groups of three, each after the mark ("25.018,3", "1,234,567.5").
bool parse_number(const char* p, const char* end, char mark, char thousands, Parsed& out) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t mantissa = 0;
    int digits = 0;
    // The power of ten of the digits kept, counted as digits are dropped: 64 bits, since a
    // cell may hold more than 2^31 of them.
    std::int64_t power = 0;
    bool inexact = false;
    bool any = false;
    int group = 0;         // digits since the start or the last thousands mark
    bool grouped = false;  // a thousands mark was read
    const auto integer_digit = [&](char c) {
        any = true;
        ++group;
        const auto d = static_cast<unsigned>(c - '0');
        if (mantissa == 0 && d == 0) {
            return;
        }
        if (digits < 19) {
            mantissa = mantissa * 10 + d;
            out.text[digits++] = c;
        } else {
            ++power;
            inexact |= d != 0;
        }
    };
    for (; p < end; ++p) {
        if (is_digit(*p)) {
            integer_digit(*p);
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
            const auto d = static_cast<unsigned>(*p - '0');
            if (mantissa == 0 && d == 0) {
                --power;
            } else if (digits < 19) {
                mantissa = mantissa * 10 + d;
                out.text[digits++] = *p;
                --power;
            } else {
                inexact |= d != 0;
            }
        }
    }
    if (!any) {
        return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative_exponent = false;
        if (p < end && (*p == '+' || *p == '-')) {
            negative_exponent = *p == '-';
            ++p;
        }
        if (p == end || !is_digit(*p)) {
            return false;
        }
        std::int64_t exponent = 0;
        for (; p < end && is_digit(*p); ++p) {
            exponent = std::min(EXPONENT_LIMIT, exponent * 10 + (*p - '0'));
        }
        power += negative_exponent ? -exponent : exponent;
    }
    if (p != end) {
        return false;
    }
    power = std::clamp<std::int64_t>(power, -POWER_LIMIT, POWER_LIMIT);
    if (mantissa == 0) {
        power = 0;
    } else if (!inexact) {
        while (mantissa % 10 == 0) {
            mantissa /= 10;
            --digits;
            ++power;
        }
    }
    out.negative = negative;
    out.mantissa = mantissa;
    out.digits = digits;
    out.power = static_cast<std::int32_t>(power);
    out.inexact = inexact;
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

char* write_double(char* out, double value) {
    return std::to_chars(out, out + 32, value).ptr;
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

// The quick route of the commonest cell: [sign] digits [mark digits], no blanks, no exponent,
// at most 15 significant digits, whose shortest text is its fixed form. That text is the cell's
// own: without the leading zeros of the integer part ("0" if none is left) and the trailing
// zeros of the fraction (and the point if none is left), with a point for the mark. False for
// any other cell, with `out` where it was (the room after it may have been written).
bool write_plain_cell(std::string_view cell, char mark, char*& out) {
    // The fixed form is written while the cell is read, at most 26 characters.
    if (cell.size() > 24) {
        return false;
    }
    const char* p = cell.data();
    const char* const end = p + cell.size();
    char* o = out;
    const bool negative = p < end && *p == '-';
    *o = '-';
    o += negative;
    p += negative;
    const char* const int_begin = p;
    while (p < end && *p == '0') {
        ++p;
    }
    const char* const first = p;
    while (p < end && is_digit(*p)) {
        *o++ = *p++;
    }
    const auto int_digits = static_cast<int>(p - first);
    bool any = p != int_begin;
    if (int_digits == 0) {
        *o++ = '0';
    }
    int frac_digits = 0;
    char* const point = o;
    if (p < end && *p == mark) {
        ++p;
        *o++ = '.';
        const char* const frac_begin = p;
        while (p < end && is_digit(*p)) {
            *o++ = *p++;
        }
        any |= p != frac_begin;
        while (o > point + 1 && o[-1] == '0') {
            --o;
        }
        frac_digits = static_cast<int>(o - point - 1);
        if (frac_digits == 0) {
            o = point;
        }
    }
    if (p != end || !any) {
        return false;
    }
    int n = 0;  // significant digits
    int e = 0;  // the exponent of the first of them
    if (int_digits > 0) {
        n = int_digits + frac_digits;
        if (frac_digits == 0) {
            const char* last = o;
            while (last[-1] == '0') {
                --last;
            }
            n = static_cast<int>(last - (o - int_digits));
        }
        e = int_digits - 1;
    } else if (frac_digits > 0) {
        const char* digit = point + 1;
        while (*digit == '0') {
            ++digit;
        }
        n = static_cast<int>(o - digit);
        e = -static_cast<int>(digit - point - 1) - 1;
    } else {
        return false;  // zero: the general route writes it with its sign
    }
    const auto fixed = static_cast<int>(o - out) - negative;
    const int scientific = n + (n > 1 ? 1 : 0) + 2 + (e <= -100 || e >= 100 ? 3 : 2);
    // Whole numbers of more than 15 digits have the exact value of their double as fixed form.
    if (n > 15 || e < -307 || e > 307 || fixed > scientific || (frac_digits == 0 && e >= 15)) {
        return false;
    }
    out = o;
    return true;
}

enum class CellResult { written, empty, text, out_of_range };

// Writes a cell's value, times `scale` if there is one, at `out`.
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
            return CellResult::out_of_range;
        }
    }
    out = write_double(out, value);
    return CellResult::written;
}

// The first character of [p, end) that is a, b or c, or end: eight characters at a time, in a
// 64-bit word, where the word's bytes are in memory order (little-endian).
const char* find_any(const char* p, const char* end, char a, char b, char c) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ONES = 0x0101010101010101;
        constexpr std::uint64_t HIGHS = 0x8080808080808080;
        const std::uint64_t wa = ONES * static_cast<unsigned char>(a);
        const std::uint64_t wb = ONES * static_cast<unsigned char>(b);
        const std::uint64_t wc = ONES * static_cast<unsigned char>(c);
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t x = word ^ wa;
            const std::uint64_t y = word ^ wb;
            const std::uint64_t z = word ^ wc;
            // A zero byte of x, y or z sets its high bit here; bits above the first zero byte
            // may be set wrongly, the lowest set bit never is.
            const std::uint64_t found =
                (((x - ONES) & ~x) | ((y - ONES) & ~y) | ((z - ONES) & ~z)) & HIGHS;
            if (found != 0) {
                return p + (std::countr_zero(found) >> 3);
            }
            p += 8;
        }
    }
    while (p < end && *p != a && *p != b && *p != c) {
        ++p;
    }
    return p;
}

// The separators, line ends and quotes of the 64 characters at p, all readable, as bit masks
// (bit i for character i).
struct RowMasks {
    std::uint64_t separators = 0;
    std::uint64_t ends = 0;
    std::uint64_t quotes = 0;
};

RowMasks row_masks(const char* p, char separator, char eol) {
    RowMasks masks;
    for (int k = 0; k < 4; ++k) {
        std::uint32_t s = 0;
        std::uint32_t e = 0;
        std::uint32_t q = 0;
        simd::equal3(p + 16 * k, separator, eol, '"', s, e, q);
        masks.separators |= std::uint64_t{s} << (16 * k);
        masks.ends |= std::uint64_t{e} << (16 * k);
        masks.quotes |= std::uint64_t{q} << (16 * k);
    }
    return masks;
}

// ---- Finding the layout ----

constexpr std::size_t SAMPLE_LINES = 1000;  // non-empty lines looked at

struct SampleLine {
    std::string_view text;
    long number;
    std::size_t offset;
};

struct Candidate {
    Separator separator = Separator::none;
    char decimal = '.';
    char thousands = '\0';
};

// The columns that the options give by number: a line is data when their cells read as
// numbers, whatever the others hold. 0 where no option gives one.
struct Keys {
    int time = 0;
    int channel = 0;
    bool any() const { return time > 0 || channel > 0; }
};

// data: a line of the data; text: a line that does not begin with a number (a header line, a
// note); broken: one that begins with a number but is no data line.
enum class Kind { data, empty, text, broken };
struct LineKind {
    Kind kind;
    int fields;
    bool mark_seen;
    int numbers;          // its cells that read as numbers
    bool trailing_empty;  // its last field is empty
    bool leads;           // its first cell that is not empty reads as a number
};

bool is_number(std::string_view cell, char mark, char thousands = '\0') {
    Parsed number{};
    return parse_number(cell.data(), cell.data() + cell.size(), mark, thousands, number);
}

bool is_number(std::string_view cell, const Candidate& candidate) {
    return is_number(cell, candidate.decimal, candidate.thousands);
}

// A cell that a data line may hold in a column it does not convert: empty, or text that does
// not begin as a number does (a note such as "Anfahrt", Excel's "#NV", "NaN", "n/a", "-").
bool is_filler(std::string_view cell) {
    if (cell.empty() || std::none_of(cell.begin(), cell.end(), is_digit)) {
        return true;
    }
    const char c = cell.front();
    return !(is_digit(c) || c == '+' || c == '-' || c == '.' || c == ',');
}

// A line is data when its first cell that is not empty reads as a number, at least two cells
// do (one on a line of one field), and its other cells are fillers; or, where the options give
// columns by number, when their cells read as numbers.
LineKind classify(std::string_view line, const Candidate& candidate, const Keys& keys,
                  std::vector<Field>& fields) {
    std::size_t bad = 0;
    if (!split_line(line, candidate.separator, fields, bad)) {
        return {Kind::text, 0, false, 0, false, false};
    }
    bool any = false;
    bool leads = false;          // its first cell that is not empty reads as a number
    bool numeric_start = false;  // or, at least, is no filler
    bool fillers = true;
    bool mark_seen = false;
    int numbers = 0;
    for (const Field& field : fields) {
        if (field.text.empty()) {
            continue;
        }
        const bool number = is_number(field.text, candidate);
        leads |= !any && number;
        numeric_start |= !any && (number || !is_filler(field.text));
        any = true;
        if (number) {
            ++numbers;
            mark_seen |= field.text.find(candidate.decimal) != std::string_view::npos;
        } else {
            fillers &= is_filler(field.text);
        }
    }
    if (!any) {
        return {Kind::empty, 0, false, 0, false, false};
    }
    const auto count = static_cast<int>(fields.size());
    bool data = leads && fillers && (numbers >= 2 || count == 1);
    if (keys.any()) {
        const auto reads = [&](int column) {
            return column == 0 ||
                   (column <= count &&
                    is_number(fields[static_cast<std::size_t>(column - 1)].text, candidate));
        };
        // The other cells: numbers, fillers, or dates and clock times ("12.03.2024",
        // "10:15:00,000"), which hold no separator of another reading.
        const auto date_like = [](std::string_view cell) {
            return std::all_of(cell.begin(), cell.end(), [](char c) {
                return is_digit(c) ||
                       std::string_view("./-:TZ+, ").find(c) != std::string_view::npos;
            });
        };
        data = reads(keys.time) && reads(keys.channel) &&
               std::all_of(fields.begin(), fields.end(), [&](const Field& field) {
                   return is_filler(field.text) || is_number(field.text, candidate) ||
                          date_like(field.text);
               });
    }
    return {
        data ? Kind::data : numeric_start ? Kind::broken : Kind::text, count, mark_seen, numbers,
        fields.back().text.empty() && !fields.back().quoted,           leads};
}

struct Reading {
    Candidate candidate;
    Keys keys;  // the columns that decided which lines are data, if the options gave them
    bool found = false;
    std::size_t start = 0;  // index of the first data line in the sample
    int columns = 0;
    bool trailing = false;  // every data line ends with a separator
    std::size_t data_lines = 0;
    std::size_t failures = 0;         // lines after the start that break the data
    std::size_t first_failure = 0;    // index of the first of them
    std::size_t failing_numbers = 0;  // cells that read as numbers on those lines
    bool mark_seen = false;
};

// The thousands mark of the candidate, when the options do not give it: the other mark than
// its decimal one, or an apostrophe, where a cell of the sample shows it unambiguously: in
// groups of three before the decimal mark ("25.018,3", "1,234.5", "1'234.5").
char thousands_seen(const std::vector<SampleLine>& sample, const Candidate& candidate) {
    std::vector<Field> fields;
    for (const char mark : {candidate.decimal == ',' ? '.' : ',', '\''}) {
        for (const SampleLine& line : sample) {
            std::size_t bad = 0;
            if (!split_line(line.text, candidate.separator, fields, bad)) {
                continue;
            }
            for (const Field& field : fields) {
                const std::string_view cell = field.text;
                const std::size_t at = cell.find(mark);
                if (at != std::string_view::npos &&
                    (mark == '\'' || cell.find(candidate.decimal, at) != std::string_view::npos) &&
                    !is_number(cell, candidate.decimal) &&
                    is_number(cell, candidate.decimal, mark)) {
                    return mark;
                }
            }
        }
    }
    return '\0';
}

// The sample's lines from `first` on; with `fixed`, the data begin at `first`. Text lines
// after the start (a note, a header repeated before a segment) do not break the reading: the
// conversion deals with them.
Reading read_sample(const std::vector<SampleLine>& sample, const Candidate& candidate,
                    const Keys& keys, bool separator_given, std::size_t first, bool fixed) {
    Reading reading{candidate, keys};
    std::vector<Field> fields;
    std::vector<LineKind> kinds;
    kinds.reserve(sample.size());
    for (const SampleLine& line : sample) {
        LineKind kind = classify(line.text, candidate, keys, fields);
        // A separator must separate something, unless the option names it.
        if (kind.kind == Kind::data && candidate.separator != Separator::none && kind.fields < 2 &&
            !separator_given) {
            kind.kind = Kind::broken;
        }
        kinds.push_back(kind);
    }
    // The header is the lines before the first data line: a line of numbers is never a header
    // line, so a later line with other fields is a fault in the data, not the end of the header.
    std::size_t i = first;
    while (i < kinds.size() && kinds[i].kind != Kind::data) {
        ++i;
    }
    if (i == kinds.size()) {
        // No data line: the first line that begins with a number stands for the data (with no
        // data line, below any reading that has one), so that its cell that is not a number
        // is named.
        i = first;
        while (i < kinds.size() && !(kinds[i].kind == Kind::broken && kinds[i].leads &&
                                     (kinds[i].fields >= 2 || separator_given))) {
            ++i;
        }
        if (i == kinds.size()) {
            return reading;
        }
    }
    reading.found = true;
    reading.columns = kinds[i].fields;
    reading.start = fixed ? first : i;
    reading.trailing = candidate.separator != Separator::blanks &&
                       candidate.separator != Separator::none && reading.columns >= 2;
    for (std::size_t j = reading.start; j < kinds.size(); ++j) {
        if (kinds[j].kind == Kind::empty || (kinds[j].kind == Kind::text && !fixed)) {
            continue;
        }
        if (kinds[j].kind == Kind::data && kinds[j].fields == reading.columns) {
            ++reading.data_lines;
            reading.mark_seen |= kinds[j].mark_seen;
            reading.trailing &= kinds[j].trailing_empty;
        } else {
            if (reading.failures++ == 0) {
                reading.first_failure = j;
            }
            reading.failing_numbers += static_cast<std::size_t>(kinds[j].numbers);
        }
    }
    reading.trailing &= reading.data_lines > 0;
    return reading;
}

std::string reading_name(const Reading& reading) {
    std::string name =
        std::to_string(reading.columns) + (reading.columns == 1 ? " column" : " columns");
    if (reading.candidate.separator != Separator::none) {
        name += " separated by " + std::string(separator_name(reading.candidate.separator));
    }
    if (reading.mark_seen) {
        name += reading.candidate.decimal == ',' ? " with decimal commas" : " with decimal points";
    }
    return name;
}

std::string reading_options(const Reading& reading, bool separators_differ, bool marks_differ) {
    std::string options;
    if (separators_differ) {
        options = "--separator " + std::string(separator_word(reading.candidate.separator));
    }
    if (marks_differ) {
        options += (options.empty() ? "" : " ") + std::string("--decimal ") +
                   (reading.candidate.decimal == ',' ? "comma" : "point");
    }
    return options;
}

// Fails when the line that breaks `reading` has a cell with the other decimal mark while a
// cell before it, or on it, has the reading's mark: which of the two the file uses is the
// user's to say.
void refuse_mixed_marks(const std::vector<SampleLine>& sample, const Reading& reading) {
    if (reading.failures == 0) {
        return;
    }
    const char mark = reading.candidate.decimal;
    const char other = mark == '.' ? ',' : '.';
    const SampleLine& broken = sample[reading.first_failure];
    std::vector<Field> fields;
    std::size_t bad = 0;
    if (!split_line(broken.text, reading.candidate.separator, fields, bad)) {
        return;
    }
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const Field& field) {
        return !field.text.empty() && !is_number(field.text, reading.candidate);
    });
    if (found == fields.end() || found->text.find(other) == std::string_view::npos ||
        !is_number(found->text, other)) {
        return;
    }
    const Field misfit = *found;
    const auto with_mark = [&](const Field& field) {
        return field.text.find(mark) != std::string_view::npos &&
               is_number(field.text, reading.candidate);
    };
    for (std::size_t i = reading.start; i <= reading.first_failure; ++i) {
        if (!split_line(sample[i].text, reading.candidate.separator, fields, bad)) {
            continue;
        }
        const auto fitting = std::find_if(fields.begin(), fields.end(), with_mark);
        if (fitting == fields.end()) {
            continue;
        }
        const auto name = [](char c) { return c == '.' ? "a point" : "a comma"; };
        fail(std::string("its decimal mark is mixed: ") + name(other) + " in " +
             place(broken.number, column_of(broken.text, misfit.offset)) + " (" +
             quoted_text(misfit.text) + "), " + name(mark) + " in " +
             place(sample[i].number, column_of(sample[i].text, fitting->offset)) + " (" +
             quoted_text(fitting->text) +
             "). Say which mark the file uses with --decimal comma or --decimal point, and "
             "correct the cells with the other" +
             (is_number(misfit.text, mark, other)
                  ? std::string("; or, if the ") + (other == '.' ? "point" : "comma") +
                        " separates thousands, give --thousands " +
                        (other == '.' ? "point" : "comma")
                  : std::string()));
    }
}

bool is_ascii_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

Keys option_keys(const Settings& settings) {
    Keys keys;
    if (settings.time && settings.time->number > 0) {
        keys.time = settings.time->number;
    }
    if (settings.channel && settings.channel->number > 0) {
        keys.channel = settings.channel->number;
    }
    return keys;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Whether two readings without a break give the same cells: with either decimal mark where
// none is seen, and with tabs or blanks where the tabs alone separate them (a tab at the end
// of each line leaves one empty field more).
bool same_reading(const Reading& kept, const Reading& reading) {
    if (kept.candidate.separator == reading.candidate.separator) {
        return !kept.mark_seen && !reading.mark_seen;
    }
    return kept.candidate.separator == Separator::tab &&
           reading.candidate.separator == Separator::blanks &&
           kept.candidate.decimal == reading.candidate.decimal &&
           kept.columns - (kept.trailing ? 1 : 0) == reading.columns;
}

[[noreturn]] void refuse_ambiguity(const std::vector<Reading>& distinct) {
    bool separators_differ = false;
    bool marks_differ = false;
    for (const Reading& reading : distinct) {
        separators_differ |= reading.candidate.separator != distinct[0].candidate.separator;
        marks_differ |= reading.candidate.decimal != distinct[0].candidate.decimal;
    }
    std::string message = "its lines read as numbers in more than one way: ";
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        message += (i == 0 ? "" : "; or ") + reading_name(distinct[i]) + " (" +
                   reading_options(distinct[i], separators_differ, marks_differ) + ")";
    }
    fail(message + ". Say which with the option in brackets");
}

// The reading of the sample with each separator and decimal mark the options leave open.
std::vector<Reading> read_candidates(const std::vector<SampleLine>& sample, std::size_t first,
                                     const Settings& settings, const Keys& keys) {
    std::vector<Reading> readings;
    for (const Separator separator : {Separator::comma, Separator::semicolon, Separator::tab,
                                      Separator::pipe, Separator::blanks, Separator::none}) {
        for (const char decimal : {'.', ','}) {
            if ((settings.separator && *settings.separator != separator) ||
                (settings.decimal && *settings.decimal != decimal) ||
                (settings.thousands && *settings.thousands == decimal)) {
                continue;
            }
            Candidate candidate{separator, decimal};
            candidate.thousands =
                settings.thousands ? *settings.thousands : thousands_seen(sample, candidate);
            readings.push_back(read_sample(sample, candidate, keys, settings.separator.has_value(),
                                           first, settings.header_lines.has_value()));
        }
    }
    return readings;
}

// Each separator and decimal mark the options leave open is tried on the sample: the reading
// without a line that breaks it and with the most data lines is taken; two such readings that
// give other cells are refused, naming the options that settle it. Without one, the reading
// with the most data lines is taken, whose break the conversion names.
Reading choose_reading(const std::vector<SampleLine>& sample, std::size_t first,
                       const Settings& settings) {
    // The columns the options give by number decide which lines are data only where no line
    // is by the cells alone (a logger's date and clock time beside --rate --channel 3).
    std::vector<Reading> readings = read_candidates(sample, first, settings, Keys{});
    if (std::none_of(readings.begin(), readings.end(),
                     [](const Reading& reading) { return reading.found; }) &&
        option_keys(settings).any()) {
        readings = read_candidates(sample, first, settings, option_keys(settings));
    }

    // The readings without a line that breaks them, with the most data lines.
    std::vector<Reading> best;
    std::size_t most = 0;
    for (const Reading& reading : readings) {
        if (reading.found && reading.failures == 0) {
            if (reading.data_lines > most) {
                best.clear();
                most = reading.data_lines;
            }
            if (reading.data_lines == most) {
                best.push_back(reading);
            }
        }
    }
    std::vector<Reading> distinct;
    for (const Reading& reading : best) {
        if (std::none_of(distinct.begin(), distinct.end(),
                         [&](const Reading& kept) { return same_reading(kept, reading); })) {
            distinct.push_back(reading);
        }
    }
    if (distinct.size() > 1) {
        refuse_ambiguity(distinct);
    }
    if (!distinct.empty()) {
        return distinct.front();
    }
    // No reading without a break: the one with the most data lines (then with the most
    // numbers on the lines that break it), whose break the conversion then names with its
    // place.
    Reading chosen;
    for (const Reading& reading : readings) {
        if (reading.found && (!chosen.found || reading.data_lines > chosen.data_lines ||
                              (reading.data_lines == chosen.data_lines &&
                               reading.failing_numbers > chosen.failing_numbers))) {
            chosen = reading;
        }
    }
    if (chosen.found && !settings.decimal) {
        refuse_mixed_marks(sample, chosen);
    }
    if (!chosen.found) {
        std::string what = "no line of it reads as numbers";
        if (settings.separator) {
            what += " separated by " + std::string(separator_name(*settings.separator));
        }
        if (settings.decimal) {
            what += *settings.decimal == ',' ? " with decimal commas" : " with decimal points";
        }
        fail(what + " (line " + std::to_string(sample.front().number) + " begins " +
             quoted_text(sample.front().text) + ")");
    }
    return chosen;
}

// The header lines with as many fields as the data (one less where each data line ends with
// a separator; more on the line just before the data), nearest to the data first; the names from
// the nearest whose cells are all distinct words, else from the nearest.
void find_names(const std::vector<SampleLine>& sample, std::size_t start, Layout& layout) {
    std::vector<Field> fields;
    const auto shown = static_cast<std::size_t>(layout.shown_columns());
    for (std::size_t i = start; i-- > 0;) {
        std::size_t bad = 0;
        // The line just before the data may name a column more (LabVIEW's "Comment").
        const bool nearest = i + 1 == start;
        if (!split_line(sample[i].text, layout.separator, fields, bad) ||
            (static_cast<int>(fields.size()) != layout.columns && fields.size() != shown &&
             !(nearest && fields.size() > shown))) {
            continue;
        }
        std::vector<std::string> names;
        for (const Field& field : fields) {
            names.push_back(unquoted(field));
        }
        names.resize(static_cast<std::size_t>(layout.columns));
        layout.named_lines.emplace_back(sample[i].number, std::move(names));
    }
    for (const auto& [number, names] : layout.named_lines) {
        std::vector<std::string> sorted(names.begin(), names.begin() + static_cast<long>(shown));
        std::sort(sorted.begin(), sorted.end());
        const bool distinct_words =
            std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() &&
            std::none_of(sorted.begin(), sorted.end(), [&](const std::string& name) {
                return name.empty() || is_number(name, layout.decimal, layout.thousands);
            });
        if (distinct_words) {
            layout.names_line = number;
            layout.names = names;
            return;
        }
    }
    if (!layout.named_lines.empty()) {
        layout.names_line = layout.named_lines.front().first;
        layout.names = layout.named_lines.front().second;
    }
}

// Which columns hold numbers on the data lines of the sample, and whether the first counts
// the rows (0, 1, 2, ... or 1, 2, 3, ..., on two lines at least).
void find_column_kinds(const std::vector<SampleLine>& sample, std::size_t start,
                       const Candidate& candidate, Layout& layout) {
    layout.numeric.assign(static_cast<std::size_t>(layout.columns), false);
    std::vector<Field> fields;
    long count = -1;  // the row count column 1 holds on the last data line, -2 once broken
    long rows = 0;
    for (std::size_t i = start; i < sample.size(); ++i) {
        std::size_t bad = 0;
        if (!split_line(sample[i].text, candidate.separator, fields, bad) ||
            static_cast<int>(fields.size()) != layout.columns) {
            continue;
        }
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (!layout.numeric[k] && is_number(fields[k].text, candidate)) {
                layout.numeric[k] = true;
            }
        }
        const std::string_view cell = fields[0].text;
        long value = -1;
        const bool whole =
            is_ascii_digits(cell) && cell.size() < 10 &&
            std::from_chars(cell.data(), cell.data() + cell.size(), value).ec == std::errc{};
        if (count != -2) {
            count = whole && (count == -1 ? value <= 1 : value == count + 1) ? value : -2;
            ++rows;
        }
    }
    layout.first_counts_rows = count >= 0 && rows >= 2;
}

}  // namespace

// ---- Names ----

std::string_view encoding_name(Encoding encoding) {
    switch (encoding) {
        case Encoding::utf8:
            return "UTF-8 (or ASCII)";
        case Encoding::utf8_bom:
            return "UTF-8 with a byte order mark";
        case Encoding::utf16le:
            return "UTF-16 LE";
        case Encoding::utf16be:
            return "UTF-16 BE";
        case Encoding::windows1252:
            return "Windows-1252 (not UTF-8)";
    }
    return "";
}

std::string_view separator_word(Separator separator) {
    switch (separator) {
        case Separator::comma:
            return "comma";
        case Separator::semicolon:
            return "semicolon";
        case Separator::tab:
            return "tab";
        case Separator::pipe:
            return "pipe";
        case Separator::blanks:
            return "blank";
        case Separator::none:
            return "none";
    }
    return "";
}

std::string_view separator_name(Separator separator) {
    switch (separator) {
        case Separator::comma:
            return "commas";
        case Separator::semicolon:
            return "semicolons";
        case Separator::tab:
            return "tabs";
        case Separator::pipe:
            return "vertical bars (|)";
        case Separator::blanks:
            return "blanks";
        case Separator::none:
            return "nothing (one column)";
    }
    return "";
}

std::optional<Separator> separator_from_word(std::string_view word) {
    for (const Separator separator : {Separator::comma, Separator::semicolon, Separator::tab,
                                      Separator::pipe, Separator::blanks, Separator::none}) {
        if (word == separator_word(separator)) {
            return separator;
        }
    }
    return std::nullopt;
}

std::string_view line_end_name(LineEnd line_end) {
    switch (line_end) {
        case LineEnd::lf:
            return "LF";
        case LineEnd::crlf:
            return "CR LF";
        case LineEnd::cr:
            return "CR";
        case LineEnd::none:
            return "none (one line)";
    }
    return "";
}

Column column_from_text(std::string_view text) {
    Column column;
    if (is_ascii_digits(text) && text.size() < 9) {
        std::from_chars(text.data(), text.data() + text.size(), column.number);
        if (column.number > 0) {
            return column;
        }
    }
    column.number = 0;
    column.name = std::string(text);
    return column;
}

// ---- Decoding ----

namespace {

// Whether a text with LF line ends holds a CR that no LF follows. The text of CR LF or LF line
// ends, the common one, is counted through once, in a loop without branches.
bool has_lone_return(std::string_view text) {
    if (text.find('\n') == std::string_view::npos || text.find('\r') == std::string_view::npos) {
        return false;
    }
    const char* const p = text.data();
    const std::size_t n = text.size();
    std::size_t returns = p[n - 1] == '\r';
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        returns += p[i] == '\r';
        pairs += (p[i] == '\r') & (p[i + 1] == '\n');
    }
    return returns != pairs;
}

// The bytes checked for UTF-8: the header and the first lines, where names are. A byte that
// is not UTF-8 further on can only stand in a cell that is not a number.
constexpr std::size_t UTF8_CHECKED = std::size_t{1} << 20;
}  // namespace

Decoded decode(std::string_view bytes) {
    Decoded decoded;
    const auto starts = [&](std::string_view prefix) {
        return bytes.substr(0, prefix.size()) == prefix;
    };
    if (starts("\xEF\xBB\xBF")) {
        decoded.encoding_ = Encoding::utf8_bom;
        decoded.view_ = bytes.substr(3);
    } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        const bool big = bytes[0] == '\xFE';
        decoded.encoding_ = big ? Encoding::utf16be : Encoding::utf16le;
        decoded.storage_ = utf16_to_utf8(bytes.substr(2), big);
        decoded.converted_ = true;
    } else if (bytes.size() >= 4 && bytes.size() % 2 == 0 &&
               ((bytes[0] != '\0' && bytes[1] == '\0' && bytes[2] != '\0' && bytes[3] == '\0') ||
                (bytes[0] == '\0' && bytes[1] != '\0' && bytes[2] == '\0' && bytes[3] != '\0'))) {
        // UTF-16 without a byte order mark: ASCII characters with a zero byte beside each.
        const bool big = bytes[0] == '\0';
        decoded.encoding_ = big ? Encoding::utf16be : Encoding::utf16le;
        decoded.storage_ = utf16_to_utf8(bytes, big);
        decoded.converted_ = true;
    } else if (!is_utf8(bytes.substr(0, UTF8_CHECKED), true)) {
        decoded.encoding_ = Encoding::windows1252;
        decoded.storage_ = windows1252_to_utf8(bytes);
        decoded.converted_ = true;
    } else {
        decoded.view_ = bytes;
    }
    // Each CR that no LF follows, in a text that also has LF line ends (a file written partly
    // on an old Mac, or by a logger that ends some lines with CR alone), ends a line as the
    // LFs do: it becomes an LF.
    if (has_lone_return(decoded.text())) {
        if (!decoded.converted_) {
            decoded.storage_ = std::string(decoded.view_);
            decoded.converted_ = true;
        }
        std::string& text = decoded.storage_;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
                text[i] = '\n';
            }
        }
        decoded.mixed_line_ends_ = true;
    }
    return decoded;
}

// ---- Layout ----

Layout detect(std::string_view text, const Settings& settings) {
    Layout layout;
    // Line ends, from the first line.
    const std::size_t first_end = text.find_first_of("\r\n");
    if (first_end == std::string_view::npos) {
        layout.line_end = LineEnd::none;
    } else if (text[first_end] == '\n') {
        layout.line_end = LineEnd::lf;
    } else {
        layout.line_end = first_end + 1 < text.size() && text[first_end + 1] == '\n' ? LineEnd::crlf
                                                                                     : LineEnd::cr;
    }

    // The first lines that hold more than blanks; the header lines that --header names come
    // first and do not count.
    std::vector<SampleLine> sample;
    std::size_t first = 0;  // the first line after them
    const long header_lines = settings.header_lines.value_or(0);
    Lines lines(text);
    std::string_view line;
    while (sample.size() - first < SAMPLE_LINES && lines.next(line)) {
        if (std::any_of(line.begin(), line.end(), [](char c) { return !is_blank(c); })) {
            sample.push_back({line, lines.number(), lines.start()});
            if (lines.number() <= header_lines) {
                first = sample.size();
            }
        }
    }
    if (sample.size() == first) {
        fail(settings.header_lines
                 ? "it holds no text after its " + std::to_string(header_lines) + " header lines"
                 : "it holds no text, only blanks and empty lines");
    }

    const Reading chosen = choose_reading(sample, first, settings);
    layout.separator = chosen.candidate.separator;
    layout.decimal = chosen.candidate.decimal;
    layout.thousands = chosen.candidate.thousands;
    layout.thousands_seen = !settings.thousands && layout.thousands != '\0';
    layout.decimal_seen = chosen.mark_seen;
    layout.columns = chosen.columns;
    layout.trailing_separator = chosen.trailing;

    // A line just before the data with their fields that begins with a number is a row of
    // them whose other cells do not read ("0;#NV"): the data begin there, so that the
    // conversion names it rather than lose it as a header line.
    std::size_t start = chosen.start;
    std::vector<Field> fields;
    while (!settings.header_lines && start > first) {
        const LineKind kind =
            classify(sample[start - 1].text, chosen.candidate, chosen.keys, fields);
        if (kind.kind != Kind::broken || kind.fields != layout.columns) {
            break;
        }
        --start;
    }
    layout.data_offset = sample[start].offset;
    layout.first_data_line = sample[start].number;
    if (start > 0) {
        layout.last_header_line = std::string(trimmed(sample[start - 1].text));
    }
    find_names(sample, start, layout);
    find_column_kinds(sample, start, chosen.candidate, layout);
    return layout;
}

namespace {

// ASCII letters in lower case; other bytes as they are.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The name of a row index: empty (pandas' to_csv, R's write.csv), or pandas' and the usual
// words for it.
bool index_name(std::string_view name) {
    const std::string lower = lower_ascii(trimmed(name));
    return lower.empty() || lower == "unnamed: 0" || lower == "index" || lower == "idx" ||
           lower == "#" || lower == "row";
}

// Column `column`'s name in the names line, or "".
std::string_view name_of(const Layout& layout, int column) {
    const auto k = static_cast<std::size_t>(column - 1);
    return layout.names_line != 0 && k < layout.names.size() ? std::string_view(layout.names[k])
                                                             : std::string_view();
}

std::string named_column(const Layout& layout, int column) {
    std::string name = "column " + std::to_string(column);
    if (layout.names_line != 0) {
        name += " (" + quoted_text(name_of(layout, column), NAME_LIMIT) + ")";
    }
    return name;
}

// A column given by the options: its number, checked against the data, or found by its name.
int resolve(const Layout& layout, const Column& column, std::string_view role) {
    if (column.number > 0) {
        if (column.number > layout.shown_columns()) {
            fail("the data have " + std::to_string(layout.shown_columns()) +
                 (layout.shown_columns() == 1 ? " column" : " columns") +
                 ", so there is no column " + std::to_string(column.number) + " for the " +
                 std::string(role));
        }
        return column.number;
    }
    // The names line first, then the other header lines, nearest to the data first.
    std::vector<const std::vector<std::string>*> lines;
    if (layout.names_line != 0) {
        lines.push_back(&layout.names);
    }
    for (const auto& [number, names] : layout.named_lines) {
        if (number != layout.names_line) {
            lines.push_back(&names);
        }
    }
    for (const std::vector<std::string>* names : lines) {
        const auto count = std::count(names->begin(), names->end(), column.name);
        if (count > 1) {
            fail("several columns are named \"" + column.name + "\"; give the " +
                 std::string(role) + " column by its number");
        }
        if (count == 1) {
            return static_cast<int>(std::find(names->begin(), names->end(), column.name) -
                                    names->begin()) +
                   1;
        }
    }
    std::string message = "no column is named \"" + column.name + "\"";
    if (layout.names_line == 0) {
        message += ": the data have no header line with a name for each column; give the " +
                   std::string(role) + " column by its number";
    } else {
        message += "; the names on line " + std::to_string(layout.names_line) + " are";
        for (std::size_t i = 0; i < static_cast<std::size_t>(layout.shown_columns()); ++i) {
            message += (i == 0 ? " \"" : ", \"") + layout.names[i] + "\"";
        }
    }
    fail(message);
}

}  // namespace

bool time_word(std::string_view name) {
    // The word before a unit or an underscore: "Time (s)", "Zeit [s]", "time_s", "Time/s".
    const std::string lower = lower_ascii(trimmed(name));
    const std::string word = lower.substr(0, lower.find_first_of(" ([{/_"));
    static constexpr std::string_view WORDS[] = {
        "time",
        "t",
        "zeit",
        "temps",
        "tiempo",
        "tempo",
        "tid",
        "tijd",
        "aika",
        "czas",
        "\xC4\x8D"
        "as",                                        // čas
        "id\xC5\x91",                                // idő
        "\xD0\xB2\xD1\x80\xD0\xB5\xD0\xBC\xD1\x8F",  // время
        "\xD0\x92\xD1\x80\xD0\xB5\xD0\xBC\xD1\x8F",  // Время
        "\xE6\x99\x82\xE9\x96\x93",
        "\xE6\x97\xB6\xE9\x97\xB4",  // 時間, 时间
        "s",
        "sec",
        "secs",
        "second",
        "seconds",
        "sekunden",
        "x_value",
        "elapsed time",
        "relative time",
        "time (s)"};
    return std::any_of(std::begin(WORDS), std::end(WORDS),
                       [&](std::string_view w) { return lower == w || word == w; });
}

Plan choose_columns(const Layout& layout, const Settings& settings) {
    Plan plan;
    const int shown = layout.shown_columns();
    // A leading column named as an index (or not named) that counts the rows is never the
    // time, nor the acceleration unless an option says so.
    const int index = layout.first_counts_rows && layout.names_line != 0 && shown >= 3 &&
                              index_name(name_of(layout, 1))
                          ? 1
                          : 0;
    int named_time = 0;
    for (int c = 1; c <= shown && layout.names_line != 0 && named_time == 0; ++c) {
        if (c != index && time_word(name_of(layout, c))) {
            named_time = c;
        }
    }
    const auto numeric = [&](int c) { return layout.numeric[static_cast<std::size_t>(c - 1)]; };
    const auto first_numeric = [&](int not_a, int not_b) {
        for (int c = 1; c <= shown; ++c) {
            if (c != index && c != not_a && c != not_b && numeric(c)) {
                return c;
            }
        }
        return 0;
    };
    std::string why;
    const int channel_given =
        settings.channel ? resolve(layout, *settings.channel, "acceleration") : 0;
    if (settings.rate) {
        plan.time_column = 0;
    } else if (settings.time) {
        plan.time_column = resolve(layout, *settings.time, "time");
    } else if (named_time != 0 && named_time != channel_given) {
        plan.time_column = named_time;
        why += "the time is " + named_column(layout, named_time) + ", named as a time";
    } else {
        plan.time_column = first_numeric(channel_given, 0);
        if (plan.time_column == 0) {
            plan.time_column = index != 0 ? 2 : 1;
        }
        why += "the time is " + named_column(layout, plan.time_column) +
               (plan.time_column == 1 ? ", the first column" : ", the first column of numbers");
    }
    if (settings.channel) {
        plan.channel_column = channel_given;
    } else {
        // With --rate the column named as a time is no acceleration either.
        plan.channel_column = first_numeric(plan.time_column, settings.rate ? named_time : 0);
        if (plan.channel_column == 0 && shown == 1) {
            fail(
                "the data have 1 column, so there is no column 2 for the acceleration: give "
                "--rate HZ for times from the sample rate, or --channel 1 with it");
        }
        if (plan.channel_column == 0) {
            // No other column of numbers: the one after the time, whose cells the conversion
            // names.
            plan.channel_column = plan.time_column < shown ? plan.time_column + 1 : 1;
        }
        why += std::string(why.empty() ? "the" : "; the") + " acceleration is " +
               named_column(layout, plan.channel_column) + ", the first other column of numbers";
    }
    if (index != 0 && !(settings.time && settings.channel)) {
        why += "; column 1 (" + quoted_text(name_of(layout, 1), NAME_LIMIT) +
               ") is a row index (0, 1, 2... or 1, 2, 3...), never the time";
    } else if (layout.first_counts_rows && plan.time_column == 1 && shown >= 3) {
        why +=
            "; column 1 counts the rows 0, 1, 2... or 1, 2, 3...: if it is an index, give "
            "--time 2";
    }
    if (!why.empty()) {
        plan.why = why + " (--time COL and --channel COL choose others)\n";
    }
    return plan;
}

// ---- Conversion ----

namespace {

constexpr std::size_t CHUNK = std::size_t{1} << 20;
// Two values of at most 25 characters, a blank and a line feed, and the 16 bytes that
// write_digits may copy past its end.
constexpr std::size_t LINE_ROOM = 96;
// Lines of a block that repeats the file's header: more are taken for text among the data.
constexpr long HEADER_BLOCK_LIMIT = 200;

// What the general route made of one line: a pair written, an empty line (or only
// separators), or a fault named with its place, and what gets through it.
struct LineOutcome {
    enum class Kind { pair, empty, fault } kind = Kind::pair;
    bool row = false;  // the line has the data's fields: a row of the recording
    std::string fault;
    std::string hint;
};

const std::string SKIP_HINT =
    "give --skip-text to skip the lines among the data that do not read (to_pairs names them "
    "and ends with status 3), or correct the line";

// The marks of a missing value that exports write: a row of the recording, without its value.
bool missing_value(std::string_view cell) {
    const std::string lower = lower_ascii(trimmed(cell));
    for (const std::string_view mark : {"", "nan", "-nan", "na", "n/a", "#nv", "#n/a", "null",
                                        "none", "-", "--", "inf", "-inf", "+inf"}) {
        if (lower == mark) {
            return true;
        }
    }
    return false;
}

class Conversion {
  public:
    Conversion(std::string_view text, const Layout& layout, const Plan& plan,
               const Settings& settings, const Sink& sink)
        : text_(text),
          text_end_(text.data() + text.size()),
          eol_(text.find('\n') != std::string_view::npos ? '\n' : '\r'),
          layout_(layout),
          plan_(plan),
          settings_(settings),
          sink_(sink),
          buffer_(CHUNK + LINE_ROOM, '\0') {}

    Converted run();

  private:
    bool quick_line(const char*& p);
    LineOutcome general_line(std::string_view line, long number, char*& out);
    bool take_cell(const Field& field, std::string_view line, long number, int column,
                   const std::optional<double>& scale, char*& out, LineOutcome& outcome) const;
    // The line at p, without its end; `next` is where the next one starts.
    std::string_view line_at(const char* p, const char*& next) const;
    bool repeated_header(const char* p, long number, const char*& resume, long& resume_number);
    void skip_or_fail(const char*& p, long& number, LineOutcome outcome);
    char* write_time(char* out) const {
        return write_double(out, static_cast<double>(row_) / *settings_.rate);
    }

    std::string_view text_;
    const char* text_end_;
    char eol_;
    const Layout& layout_;
    const Plan& plan_;
    const Settings& settings_;
    const Sink& sink_;
    std::string buffer_;
    char* out_ = nullptr;
    long row_ = 0;  // rows of the recording so far: the pairs and the rows skipped
    Converted converted_;
    std::vector<Field> fields_;
};

std::string_view Conversion::line_at(const char* p, const char*& next) const {
    const void* found = std::memchr(p, eol_, static_cast<std::size_t>(text_end_ - p));
    const char* const end = found ? static_cast<const char*>(found) : text_end_;
    next = end + (end < text_end_);
    std::string_view line(p, static_cast<std::size_t>(end - p));
    if (eol_ == '\n' && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// Writes the cell's value at `out`, or names in `outcome` why it does not read.
bool Conversion::take_cell(const Field& field, std::string_view line, long number, int column,
                           const std::optional<double>& scale, char*& out,
                           LineOutcome& outcome) const {
    const CellResult result =
        write_value(field.text, layout_.decimal, layout_.thousands, scale, out);
    if (result == CellResult::written) {
        return true;
    }
    const std::string where = place(number, column_of(line, field.offset)) + ": ";
    outcome.kind = LineOutcome::Kind::fault;
    outcome.hint = SKIP_HINT;
    if (result == CellResult::empty) {
        outcome.fault = where + "the cell of column " + std::to_string(column) + " is empty";
    } else if (result == CellResult::out_of_range) {
        outcome.fault =
            where + quoted_text(field.text) + " is beyond the range of double-precision numbers";
    } else {
        outcome.fault = where + quoted_text(field.text) + " is not a number";
        const std::string_view cell = trimmed(field.text);
        for (const char mark : {'.', ',', '\''}) {
            if (mark != layout_.decimal && mark != layout_.thousands &&
                cell.find(mark) != std::string_view::npos &&
                is_number(cell, layout_.decimal, mark)) {
                const std::string word = mark == '.'   ? "point"
                                         : mark == ',' ? "comma"
                                                       : "apostrophe";
                outcome.fault += " (its " + word + " stands between thousands)";
                outcome.hint =
                    "give --thousands " + word + " to read the groups of three digits it separates";
            }
        }
    }
    return false;
}

// One line by the general route: its fields split and counted, its two cells taken.
LineOutcome Conversion::general_line(std::string_view line, long number, char*& out) {
    LineOutcome outcome;
    std::size_t bad = 0;
    if (!split_line(line, layout_.separator, fields_, bad)) {
        outcome.kind = LineOutcome::Kind::fault;
        outcome.fault = place(number, column_of(line, bad)) + ": " +
                        (line[bad] == '"' ? "a quote that is not closed on its line"
                                          : "text after the closing quote of a field");
        outcome.hint = SKIP_HINT;
        return outcome;
    }
    if (std::all_of(fields_.begin(), fields_.end(),
                    [](const Field& field) { return field.text.empty(); })) {
        outcome.kind = LineOutcome::Kind::empty;
        return outcome;
    }
    if (static_cast<int>(fields_.size()) != layout_.columns) {
        outcome.kind = LineOutcome::Kind::fault;
        outcome.fault =
            "line " + std::to_string(number) + " has " + std::to_string(fields_.size()) +
            (fields_.size() == 1 ? " field" : " fields") + ", not " +
            std::to_string(layout_.columns) + " as the data from line " +
            std::to_string(layout_.first_data_line) + ": " + quoted_text(line, NAME_LIMIT);
        outcome.hint = SKIP_HINT;
        return outcome;
    }
    // With one column, a line of text is no row; a mark of a missing value is.
    outcome.row = layout_.columns > 1 || missing_value(fields_[0].text);
    char* o = out;
    if (plan_.time_column == 0) {
        o = write_time(o);
    } else if (!take_cell(fields_[static_cast<std::size_t>(plan_.time_column - 1)], line, number,
                          plan_.time_column, std::nullopt, o, outcome)) {
        return outcome;
    }
    *o++ = ' ';
    if (!take_cell(fields_[static_cast<std::size_t>(plan_.channel_column - 1)], line, number,
                   plan_.channel_column, settings_.scale, o, outcome)) {
        return outcome;
    }
    *o++ = '\n';
    out = o;
    return outcome;
}

// Whether the lines from p, which does not read, up to the next line that does form a block
// that ends with the file's last header line: the header repeated before a further segment of
// a recording (LabVIEW's "Multi_Headings", a logger's restart). `resume` is that next line.
bool Conversion::repeated_header(const char* p, long number, const char*& resume,
                                 long& resume_number) {
    if (layout_.last_header_line.empty()) {
        return false;
    }
    char scratch[LINE_ROOM];
    std::string_view last;
    for (long lines = 0; p < text_end_ && lines <= HEADER_BLOCK_LIMIT; ++lines, ++number) {
        const char* next = nullptr;
        const std::string_view line = line_at(p, next);
        char* o = scratch;
        if (lines > 0 && general_line(line, number, o).kind == LineOutcome::Kind::pair) {
            resume = p;
            resume_number = number;
            return last == layout_.last_header_line;
        }
        if (!trimmed(line).empty()) {
            last = trimmed(line);
        }
        p = next;
    }
    return false;
}

// A line that does not read: the block of a repeated header skipped, or with --skip-text the
// line; else the failure.
void Conversion::skip_or_fail(const char*& p, long& number, LineOutcome outcome) {
    const char* resume = nullptr;
    long resume_number = 0;
    Skipped& skipped = converted_.skipped;
    if (repeated_header(p, number, resume, resume_number)) {
        if (skipped.first_blocks.size() < SKIPPED_NAMED) {
            skipped.first_blocks.push_back(number);
        }
        ++skipped.blocks;
        p = resume;
        number = resume_number - 1;
        return;
    }
    if (!settings_.skip_text) {
        throw Failure{std::move(outcome.fault), std::move(outcome.hint)};
    }
    if (skipped.first_lines.size() < SKIPPED_NAMED) {
        skipped.first_lines.push_back(number);
    }
    ++skipped.lines;
    // A row with the data's fields keeps its place in the times that --rate gives.
    row_ += outcome.row ? 1 : 0;
    const char* next = nullptr;
    line_at(p, next);
    p = next;
}

// The quick route for a line of plain fields between one-character separators: one pass over
// its characters, which keeps the two cells taken. True with the pair written and p past the
// line; false for anything else (a quote, another number of fields, an empty cell, a cell that
// does not convert), which the general route converts alike or names.
bool Conversion::quick_line(const char*& p) {
    const char sep = separator_char(layout_.separator);
    const int time_column = plan_.time_column;
    const int channel_column = plan_.channel_column;
    const int last_column = std::max(time_column, channel_column);
    const int count = layout_.columns;
    const char* q = p;
    std::string_view time_cell;
    std::string_view channel_cell;
    bool split = false;
    // A line of less than 64 characters, not near the end of the text: its fields from the bit
    // masks of its separators, without a branch per field.
    if (text_end_ - q >= 64) {
        const RowMasks masks = row_masks(q, sep, eol_);
        if (masks.ends != 0) {
            const int length = std::countr_zero(masks.ends);
            const std::uint64_t before = (std::uint64_t{1} << length) - 1;
            std::uint64_t separators = masks.separators & before;
            // As many fields as the data have: columns - 1 separators, no more.
            std::uint64_t rest = separators;
            bool enough = true;
            for (int k = 1; k < count; ++k) {
                enough &= rest != 0;
                rest &= rest - 1;
            }
            if ((masks.quotes & before) == 0 && enough && rest == 0) {
                int start = 0;
                for (int k = 1; k <= last_column; ++k) {
                    int end = k < count ? std::countr_zero(separators) : length;
                    separators &= separators - 1;
                    if (end == length && eol_ == '\n' && end > start && q[end - 1] == '\r') {
                        --end;  // CR LF
                    }
                    const std::string_view cell(q + start, static_cast<std::size_t>(end - start));
                    if (k == time_column) {
                        time_cell = cell;
                    }
                    if (k == channel_column) {
                        channel_cell = cell;
                    }
                    start = end + 1;
                }
                split = true;
                q += length;
            }
        }
    }
    for (int field = 1; !split; ++field) {
        const char* const field_start = q;
        q = find_any(q, text_end_, sep, eol_, '"');
        if (q < text_end_ && *q == '"') {
            return false;
        }
        const bool line_ends = q == text_end_ || *q == eol_;
        if (field <= last_column) {
            const char* field_end = q;
            if (line_ends && eol_ == '\n' && field_end > field_start && field_end[-1] == '\r') {
                --field_end;  // CR LF
            }
            const std::string_view cell(field_start,
                                        static_cast<std::size_t>(field_end - field_start));
            if (field == time_column) {
                time_cell = cell;
            }
            if (field == channel_column) {
                channel_cell = cell;
            }
        }
        if (line_ends) {
            if (field != count) {
                return false;
            }
            split = true;
        } else {
            ++q;
        }
    }
    const char decimal = layout_.decimal;
    const char thousands = layout_.thousands;
    char* o = out_;
    if (time_column == 0) {
        o = write_time(o);
    } else if (!write_plain_cell(time_cell, decimal, o) &&
               write_value(time_cell, decimal, thousands, std::nullopt, o) != CellResult::written) {
        return false;
    }
    *o++ = ' ';
    if (!(!settings_.scale && write_plain_cell(channel_cell, decimal, o)) &&
        write_value(channel_cell, decimal, thousands, settings_.scale, o) != CellResult::written) {
        return false;
    }
    *o++ = '\n';
    out_ = o;
    p = q + (q < text_end_);  // past the line end
    return true;
}

Converted Conversion::run() {
    char* const begin = buffer_.data();
    out_ = begin;
    const bool quick = separator_char(layout_.separator) != '\0';
    const char* p = text_.data() + layout_.data_offset;
    long number = layout_.first_data_line - 1;
    while (p < text_end_) {
        ++number;
        if (quick && quick_line(p)) {
            ++converted_.pairs;
            ++row_;
        } else {
            const char* next = nullptr;
            const std::string_view line = line_at(p, next);
            LineOutcome outcome = general_line(line, number, out_);
            if (outcome.kind == LineOutcome::Kind::fault) {
                skip_or_fail(p, number, std::move(outcome));
            } else {
                if (outcome.kind == LineOutcome::Kind::pair) {
                    ++converted_.pairs;
                    ++row_;
                }
                p = next;
            }
        }
        if (static_cast<std::size_t>(out_ - begin) >= CHUNK) {
            sink_({begin, static_cast<std::size_t>(out_ - begin)});
            out_ = begin;
        }
    }
    if (out_ != begin) {
        sink_({begin, static_cast<std::size_t>(out_ - begin)});
    }
    return converted_;
}

}  // namespace

Converted convert(std::string_view text, const Layout& layout, const Plan& plan,
                  const Settings& settings, const Sink& sink) {
    return Conversion(text, layout, plan, settings, sink).run();
}

std::string describe_skipped(const Skipped& skipped) {
    const auto numbers = [](const std::vector<long>& lines, long count) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += (i == 0 ? " " : ", ") + std::to_string(lines[i]);
        }
        return text + (count > static_cast<long>(lines.size()) ? ", ..." : "");
    };
    std::string text;
    if (skipped.blocks > 0) {
        text += "joined " + std::to_string(skipped.blocks + 1) +
                " segments: skipped the header repeated before each further one (from line" +
                (skipped.blocks == 1 ? "" : "s") + numbers(skipped.first_blocks, skipped.blocks) +
                ")\n";
    }
    if (skipped.lines > 0) {
        text +=
            "skipped " + std::to_string(skipped.lines) + (skipped.lines == 1 ? " line" : " lines") +
            " among the data that did not read (--skip-text): line" +
            (skipped.lines == 1 ? "" : "s") + numbers(skipped.first_lines, skipped.lines) + "\n";
    }
    return text;
}

std::string describe(const Decoded& decoded, const Layout& layout, const Plan& plan,
                     const Settings& settings) {
    std::string text =
        std::string(encoding_name(decoded.encoding())) + ", line ends " +
        (decoded.mixed_line_ends() ? std::string("LF and CR alone, mixed (each ends a line)")
                                   : std::string(line_end_name(layout.line_end))) +
        "\n";
    const int shown = layout.shown_columns();
    text += std::to_string(shown) + (shown == 1 ? " column" : " columns");
    if (layout.separator != Separator::none) {
        text += " separated by " + std::string(separator_name(layout.separator));
        if (layout.trailing_separator) {
            text += " (and one at the end of each line)";
        }
    }
    text += ", decimal ";
    text += layout.decimal_seen ? (layout.decimal == ',' ? "comma" : "point")
                                : "mark: none seen (whole numbers)";
    if (layout.thousands != '\0') {
        text += std::string(", thousands separated by ") +
                (layout.thousands == '.'   ? "points"
                 : layout.thousands == ',' ? "commas"
                                           : "apostrophes") +
                (layout.thousands_seen ? " (as in a cell of the first lines)" : "");
    }
    text += "; the data begin on line " + std::to_string(layout.first_data_line) + "\n";
    if (layout.names_line != 0) {
        text += "names from line " + std::to_string(layout.names_line) + ":";
        for (std::size_t i = 0; i < static_cast<std::size_t>(shown); ++i) {
            text += (i == 0 ? " " : ", ") + quoted_text(layout.names[i], NAME_LIMIT);
        }
        text += "\n";
    } else if (layout.first_data_line > 1) {
        text += "no header line names each column\n";
    }
    char number[32];
    if (plan.time_column == 0) {
        text += "time: i / " + std::string(number, write_double(number, *settings.rate)) + " Hz";
    } else {
        text += "time: " + named_column(layout, plan.time_column);
    }
    text += "; acceleration: " + named_column(layout, plan.channel_column);
    if (settings.scale) {
        text += ", times " + std::string(number, write_double(number, *settings.scale));
    }
    return text + "\n" + plan.why;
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
    return write_plain_cell(cell, mark, out) ||
                   write_value(cell, mark, thousands, std::nullopt, out) == CellResult::written
               ? out
               : nullptr;
}

}  // namespace morvel::pairs
