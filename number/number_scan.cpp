#include "number/number_scan.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/compiler.hpp"
#include "number/decimal.hpp"
#include "number/digits.hpp"
#include "number/number_accumulator.hpp"
#include "number/number_grammar.hpp"

namespace morvel {
namespace {

using namespace detail;

constexpr std::ptrdiff_t MAX_FAST_DIGITS = 19;  // any 19 digits fit in 64 bits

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
double convert_general(const char* first, const char* last, bool negative) noexcept {
    // from_chars takes no plus sign: the sign is the Decimal's.
    const char* const unsigned_first = first + (grammar::byte_class(*first) == grammar::Byte::sign);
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

// Scans one number on the grammar's table; with Convert, also computes its value. Without,
// the compiler drops the digit arithmetic and only the form is checked.
template <bool Convert>
MORVEL_ALWAYS_INLINE ScanResult scan(const char* first, const char* last, bool text_ends,
                                     double* value) noexcept {
    // Parse into a Decimal: the digits as one integer while they fit (the point only moves
    // the power of ten), and the exponent.
    Decimal number{};
    grammar::State state = grammar::State::start;
    std::ptrdiff_t mantissa_digits = 0;
    std::ptrdiff_t fraction_digits = 0;
    std::int64_t exponent = 0;
    bool exponent_negative = false;
    const char* p = first;
    while (p < last) {
        const grammar::Step next = grammar::step(state, *p);
        if (next.state == grammar::State::rejected) {
            break;
        }
        state = next.state;
        switch (next.role) {
            case grammar::Role::none:
                ++p;
                break;
            case grammar::Role::sign:
                number.negative = *p++ == '-';
                break;
            case grammar::Role::integer_digit: {
                // A run of digits stays in its state: read it whole (integer parts are mostly
                // short, so a digit at a time).
                const char* const digits = p;
                while (p < last && is_digit(*p)) {
                    number.mantissa = number.mantissa * 10 + static_cast<unsigned>(*p - '0');
                    ++p;
                }
                mantissa_digits += p - digits;
                break;
            }
            case grammar::Role::fraction_digit: {
                const char* const digits = p;
                p = read_digits(p, last, number.mantissa);  // a fraction's in words
                fraction_digits += p - digits;
                mantissa_digits += p - digits;
                break;
            }
            case grammar::Role::exponent_sign:
                exponent_negative = *p++ == '-';
                break;
            case grammar::Role::exponent_digit:
                exponent = std::min(exponent * 10 + (*p++ - '0'), grammar::EXPONENT_BOUND);
                break;
        }
    }
    if (p == last && !text_ends) {
        return {p, ScanStatus::incomplete};
    }
    if (!grammar::is_whole(state)) {
        return {p, ScanStatus::invalid};
    }
    if constexpr (!Convert) {
        return {p, ScanStatus::ok};
    }
    number.power = static_cast<std::int32_t>(
        std::clamp((exponent_negative ? -exponent : exponent) - fraction_digits,
                   -grammar::POWER_BOUND, grammar::POWER_BOUND));

    // Exact mantissa and exact power of ten: one correctly rounded operation.
    if (mantissa_digits <= MAX_FAST_DIGITS && is_exact(number)) {
        *value = exact_value(number);
    } else {
        // Anything else: the general conversion.
        *value = convert_general(first, p, number.negative);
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
