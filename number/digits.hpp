// Decimal digits combined into integers several at a time: eight from a 64-bit word (any
// processor), or all of a short number's digits by one byte shuffle (processors with AVX2).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/compiler.hpp"
#include "common/simd.hpp"

namespace morvel::detail {

static_assert(std::endian::native == std::endian::little,
              "digits are read eight at a time with the first character in the lowest byte");

inline constexpr std::uint64_t POWERS_OF_TEN[] = {1,
                                                  10,
                                                  100,
                                                  1000,
                                                  10000,
                                                  100000,
                                                  1000000,
                                                  10000000,
                                                  100000000,
                                                  1000000000,
                                                  10000000000,
                                                  100000000000,
                                                  1000000000000,
                                                  10000000000000,
                                                  100000000000000,
                                                  1000000000000000};

// Digits are read eight at a time where the text allows: each byte of a 64-bit word holds
// one character (the first in the lowest byte), and a few multiplications combine them.
inline constexpr std::uint64_t ZEROS = 0x3030303030303030;  // '0' in every byte

MORVEL_ALWAYS_INLINE std::uint64_t load8(const char* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The number of leading characters of the word that are digits, given the word with '0'
// subtracted from every byte (as xor, so that no byte borrows from the next).
MORVEL_ALWAYS_INLINE int leading_digits(std::uint64_t x) noexcept {
    const std::uint64_t not_digit =
        (((x & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | x) & 0x8080808080808080;
    return not_digit == 0 ? 8 : std::countr_zero(not_digit) >> 3;
}

// The value of eight digit values 0-9, the first (most significant) in the lowest byte.
MORVEL_ALWAYS_INLINE std::uint64_t eight_digit_value(std::uint64_t v) noexcept {
    v = v * 10 + (v >> 8);  // pairs of digits
    return (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
            (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
           32;
}

// The first `count` (0 to 8) characters at `p` with '0' taken from each, moved to the top
// of a word so that zeros lead and the characters after them drop out; reads eight
// characters.
MORVEL_ALWAYS_INLINE std::uint64_t top_digits(const char* p, int count) noexcept {
    const std::uint64_t keep = count == 0 ? 0 : ~std::uint64_t{0};
    return ((load8(p) ^ ZEROS) << ((64 - 8 * count) & 63)) & keep;
}

// The digits of a short number whose form is already checked, as one integer: a sign
// character if `sign` is 1, then digits with a point at `point_at` (none if point_at ==
// length), `length` characters in all (at most 16; sixteen are read). False if they cannot
// be combined this way.
template <Isa ISA>
bool short_digits(const char* first, int sign, int point_at, int length,
                  std::uint64_t& mantissa) noexcept;

// Any processor: at most eight digits on either side of the point, a word at a time.
template <>
MORVEL_ALWAYS_INLINE bool short_digits<Isa::portable>(const char* first, int sign, int point_at,
                                                      int length,
                                                      std::uint64_t& mantissa) noexcept {
    const int integer_digits = point_at - sign;
    const int fraction_digits = point_at < length ? length - point_at - 1 : 0;
    if (integer_digits + fraction_digits <= 8) {
        // Both parts in one word: the fraction's digits at the top, the integer part's just
        // below them (with eight fraction digits there is no integer digit).
        mantissa = eight_digit_value(top_digits(first + point_at + 1, fraction_digits) |
                                     top_digits(first + sign, integer_digits) >>
                                         (8 * fraction_digits & 63));
        return true;
    }
    if (integer_digits <= 8 && fraction_digits <= 8) {
        mantissa = eight_digit_value(top_digits(first + sign, integer_digits)) *
                       POWERS_OF_TEN[fraction_digits] +
                   eight_digit_value(top_digits(first + point_at + 1, fraction_digits));
        return true;
    }
    return false;
}

#if defined(MORVEL_AVX2)
// Processors with AVX2: any short number (at most 15 digits), by one byte shuffle.
template <>
MORVEL_TARGET_AVX2 inline bool short_digits<Isa::avx2>(const char* first, int sign, int point_at,
                                                       int length,
                                                       std::uint64_t& mantissa) noexcept {
    mantissa = simd::short_digits_avx2(first, sign, point_at, length);
    return true;
}
#endif

}  // namespace morvel::detail
