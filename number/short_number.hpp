// The quick parse of the common case, a short number followed by whitespace: a sign, digits
// and a point ([sign]digits[.digits] and the like), then perhaps an exponent of one to three
// digits, at most 15 characters in all. The form is checked sixteen characters at a time with
// byte masks and the digits are combined without a loop. Anything else is left to the longer
// routes of number_route.hpp.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/compiler.hpp"
#include "common/simd.hpp"
#include "number/decimal.hpp"
#include "number/digits.hpp"

namespace morvel {

// The most characters a short number has.
inline constexpr std::ptrdiff_t SHORT_NUMBER_LENGTH = 15;
// Characters that parse_short_number and skip_short_number read, all of which must be
// readable whatever the text holds.
inline constexpr std::ptrdiff_t SHORT_NUMBER_READ = 24;

namespace detail {

// What the sixteen characters at a number's start say about its sign, digits and point.
struct NumberBody {
    simd::NumberClasses classes;
    bool negative;
    int sign;              // 1 if a sign character leads, else 0
    int length;            // characters of the sign, digits and point (at most 16)
    std::uint32_t points;  // the points among them

    MORVEL_ALWAYS_INLINE static NumberBody at(const char* first) noexcept {
        return of(first, simd::number_classes(first));
    }
    // `classes` are those of the sixteen characters at `first`.
    MORVEL_ALWAYS_INLINE static NumberBody of(const char* first,
                                              const simd::NumberClasses& classes) noexcept {
        const bool negative = first[0] == '-';
        const int sign = negative || first[0] == '+' ? 1 : 0;
        const int length =
            std::countr_zero(~(classes.digit | classes.point | static_cast<std::uint32_t>(sign)));
        const std::uint32_t within = (std::uint32_t{1} << length) - 1;
        return {classes, negative, sign, length, classes.point & within};
    }
    // At most one point and at least one digit: the form of a number's digits.
    MORVEL_ALWAYS_INLINE bool is_number() const noexcept {
        return (points & (points - 1)) == 0 &&
               (classes.digit & ((std::uint32_t{1} << length) - 1)) != 0;
    }
    MORVEL_ALWAYS_INLINE bool followed_by_space(int at) const noexcept {
        return at < 16 && ((classes.space >> at) & 1) != 0;
    }
    MORVEL_ALWAYS_INLINE int point_at() const noexcept {
        return points != 0 ? std::countr_zero(points) : length;
    }
    MORVEL_ALWAYS_INLINE int fraction_digits() const noexcept {
        return points != 0 ? length - point_at() - 1 : 0;
    }
};

// The exponent of a short number, e or E, perhaps a sign, then one to three digits, followed
// by whitespace, all within sixteen characters: where the number ends, or 0 if it has no such
// exponent.
MORVEL_ALWAYS_INLINE int short_exponent_end(const char* first, const NumberBody& body,
                                            int& exponent) noexcept {
    const int length = body.length;
    if (length > 13 || (first[length] | 0x20) != 'e') {
        return 0;
    }
    const bool negative = first[length + 1] == '-';
    const int digits_at = length + (negative || first[length + 1] == '+' ? 2 : 1);
    const int digits = std::countr_zero(~(body.classes.digit >> digits_at));
    const int end = digits_at + digits;
    if (digits == 0 || digits > 3 || !body.followed_by_space(end)) {
        return 0;
    }
    exponent = 0;
    for (int i = digits_at; i < end; ++i) {
        exponent = exponent * 10 + (first[i] - '0');
    }
    exponent = negative ? -exponent : exponent;
    return end;
}

// Parses (with PARSE) or only checks a short number at `first`; see parse_short_number.
template <bool PARSE, Isa ISA, bool EXPONENTS>
MORVEL_ALWAYS_INLINE const char* short_number(const char* first, Decimal* number) noexcept {
    const NumberBody body = NumberBody::at(first);
    int end = body.length;
    int exponent = 0;
    if (!body.followed_by_space(end)) {
        if constexpr (!EXPONENTS) {
            return nullptr;
        }
        end = short_exponent_end(first, body, exponent);
        if (end == 0) {
            return nullptr;
        }
    }
    if (!body.is_number()) {
        return nullptr;
    }
    if constexpr (PARSE) {
        // At most 15 digits: the mantissa is below 2^53.
        if (!short_digits<ISA>(first, body.sign, body.point_at(), body.length, number->mantissa)) {
            return nullptr;
        }
        number->power = exponent - body.fraction_digits();
        number->negative = body.negative;
    }
    return first + end;
}

}  // namespace detail

// Parses a short number at `first`, followed by whitespace, into `number`, and returns its
// end; nullptr if the text is not of that form or the digits cannot be combined on this path
// (the portable one combines at most eight on either side of the point).
template <Isa ISA, bool EXPONENTS = true>
MORVEL_ALWAYS_INLINE const char* parse_short_number(const char* first, Decimal& number) noexcept {
    return detail::short_number<true, ISA, EXPONENTS>(first, &number);
}

// Checks the form as parse_short_number does, without combining the digits.
template <bool EXPONENTS = true>
MORVEL_ALWAYS_INLINE const char* skip_short_number(const char* first) noexcept {
    return detail::short_number<false, Isa::portable, EXPONENTS>(first, nullptr);
}

}  // namespace morvel
