#include "number_scan.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "compiler.hpp"
#include "decimal.hpp"
#include "digits.hpp"
#include "number_accumulator.hpp"

namespace morvel {
namespace {

using namespace detail;

constexpr std::ptrdiff_t MAX_FAST_DIGITS = 19;  // any 19 digits fit in 64 bits
constexpr int EXPONENT_CAP = 100'000;           // beyond it no number is exact anyway

// Reads a run of digits, appending them to `mantissa` (which wraps past 19 digits; the
// caller counts digits). Returns the first character that is not a digit.
MORVEL_ALWAYS_INLINE const char* read_digits(const char* p, const char* last,
                                             std::uint64_t& mantissa) noexcept {
    while (last - p >= 8) {
        const std::uint64_t word = load8(p) ^ ZEROS;
        const int count = leading_digits(word);
        if (count == 0) {
            return p;
        }
        // Shift the digits to the top, so the bytes after them drop out and zeros lead.
        const std::uint64_t digits = word << (8 * (8 - count));
        mantissa = mantissa * POWERS_OF_TEN[count] + eight_digit_value(digits);
        p += count;
        if (count < 8) {
            return p;
        }
    }
    while (p < last && is_digit(*p)) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    return p;
}

// Slow but general: the library's correctly rounded conversion, and a bounded rebuild of the
// number for values out of range (telling overflow from underflow).
double convert_general(const char* first, const char* unsigned_first, const char* last,
                       bool negative) noexcept {
    double magnitude = 0.0;
    const auto [end, ec] = std::from_chars(unsigned_first, last, magnitude);
    if (ec == std::errc{} && end == last) {
        return with_sign(negative, magnitude);
    }
    NumberAccumulator accumulator;
    for (const char* c = first; c < last; ++c) {
        accumulator.push(*c);
    }
    double value = 0.0;
    accumulator.finish(value);
    return value;
}

// Scans one number; with Convert, also computes its value. Without, the compiler drops the
// digit arithmetic and only the form is checked.
template <bool Convert>
MORVEL_ALWAYS_INLINE ScanResult scan(const char* first, const char* last, bool text_ends,
                                     double* value) noexcept {
    // 1. Parse into a Decimal: the digits as one integer while they fit (the point only moves
    // the power of ten), and the exponent.
    Decimal number{};
    const char* p = first;
    number.negative = p < last && *p == '-';
    p += number.negative || (p < last && *p == '+');  // without a branch: signs come at random
    const char* const unsigned_first = p;
    // Integer parts are mostly short: read their digits one by one, a fraction's in words.
    while (p < last && is_digit(*p)) {
        number.mantissa = number.mantissa * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    std::ptrdiff_t mantissa_digits = p - unsigned_first;
    std::ptrdiff_t fraction_digits = 0;
    if (p < last && *p == '.') {
        const char* fraction = ++p;
        p = read_digits(p, last, number.mantissa);
        fraction_digits = p - fraction;
        mantissa_digits += fraction_digits;
    }
    if (p == last && !text_ends) {
        return {p, ScanStatus::incomplete};
    }
    if (mantissa_digits == 0) {
        return {p, ScanStatus::invalid};
    }
    int exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        const bool exponent_negative = q < last && *q == '-';
        if (q < last && (*q == '-' || *q == '+')) {
            ++q;
        }
        const char* const exponent_digits = q;
        while (q < last && is_digit(*q)) {
            exponent = std::min(exponent * 10 + (*q - '0'), EXPONENT_CAP);
            ++q;
        }
        if (q == last && !text_ends) {
            return {q, ScanStatus::incomplete};
        }
        if (q == exponent_digits) {
            return {q, ScanStatus::invalid};
        }
        exponent = exponent_negative ? -exponent : exponent;
        p = q;
    }
    if constexpr (!Convert) {
        return {p, ScanStatus::ok};
    }
    number.power = static_cast<std::int32_t>(
        std::max<std::ptrdiff_t>(exponent - fraction_digits, -std::ptrdiff_t{EXPONENT_CAP}));

    // 2. Exact mantissa and exact power of ten: one correctly rounded operation.
    if (mantissa_digits <= MAX_FAST_DIGITS && is_exact(number)) {
        *value = exact_value(number);
    } else {
        // 3. Anything else: the general conversion.
        *value = convert_general(first, unsigned_first, p, number.negative);
    }
    return {p, ScanStatus::ok};
}

}  // namespace

ScanResult scan_number(const char* first, const char* last, bool text_ends,
                       double& value) noexcept {
    return scan<true>(first, last, text_ends, &value);
}

ScanResult skip_number(const char* first, const char* last, bool text_ends) noexcept {
    return scan<false>(first, last, text_ends, nullptr);
}

}  // namespace morvel
