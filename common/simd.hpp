// Every piece of code that uses the processor's vector instructions, each beside the plain
// code that gives the same result elsewhere: with SSE2 (every x86-64 processor, and 32-bit
// builds for SSE2) and, compiled beside it, AVX2 (see compiler.hpp). The rest of the program
// is standard C++ and calls these functions; porting to another processor means this file.
//
//   byte masks        digits, points and whitespace of 16 (or 64) characters as bit masks;
//                     the digits, zeros and marks of a cell; the CRs that no LF follows
//   token classes     whitespace, digits, points and signs of 64 characters, for stage 1
//   short_digits_avx2 the digits of a short number combined by one byte shuffle
//   ..._pair_avx2     the classes and digits of two numbers at once, one in each half of a
//                     256-bit vector (the checked loop of the record loop)
//   count_line_feeds  the line feeds of a text, sixteen bytes a step
//
// The one other use, the peak rule for two samples at once, stands beside the peak rule in
// analysis/peaks.hpp, so that the rule is written in one place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/c_locale.hpp"
#include "common/compiler.hpp"

namespace morvel::simd {

// Byte masks: each function returns a mask whose bit i tells whether character i of the
// sixteen (or 64) at `p` is of the class. All of them must be readable.

// Digits, decimal points and whitespace of sixteen characters.
struct NumberClasses {
    std::uint32_t digit;
    std::uint32_t point;
    std::uint32_t space;
};

// Digits, zeros and decimal marks of sixteen characters: the classes of a cell's quick route.
struct CellClasses {
    std::uint32_t digit;
    std::uint32_t zero;
    std::uint32_t mark;
};

#if defined(MORVEL_SSE2)

MORVEL_ALWAYS_INLINE __m128i load16(const char* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

MORVEL_ALWAYS_INLINE std::uint32_t to_bits(__m128i m) noexcept {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(m));
}

// Bytes in [low, low + span] (unsigned), as a vector of 0x00 / 0xFF.
MORVEL_ALWAYS_INLINE __m128i in_range(__m128i v, char low, char span) noexcept {
    const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(span)), shifted);
}

// Blank, or tab to return: the whitespace of the C locale.
MORVEL_ALWAYS_INLINE std::uint32_t space_bits(__m128i v) noexcept {
    return to_bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), in_range(v, '\t', 4)));
}

MORVEL_ALWAYS_INLINE std::uint32_t space(const char* p) noexcept {
    return space_bits(load16(p));
}

// Digits, decimal points and whitespace of the same sixteen characters, from one load.
MORVEL_ALWAYS_INLINE NumberClasses number_classes(const char* p) noexcept {
    const __m128i v = load16(p);
    return {to_bits(in_range(v, '0', 9)), to_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))),
            space_bits(v)};
}

// Signs ('+' and '-') of sixteen characters.
MORVEL_ALWAYS_INLINE std::uint32_t sign(const char* p) noexcept {
    const __m128i v = load16(p);
    return to_bits(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
}

// The characters equal to a, and those equal to b or c, of sixteen characters, from one load.
MORVEL_ALWAYS_INLINE void equal_and_either(const char* p, char a, char b, char c,
                                           std::uint32_t& is_a, std::uint32_t& is_b_or_c) noexcept {
    const __m128i v = load16(p);
    is_a = to_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)));
    is_b_or_c = to_bits(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(b)), _mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}

// Digits, zeros and the characters equal to `mark` of sixteen characters, from one load.
MORVEL_ALWAYS_INLINE CellClasses cell_classes(const char* p, char mark) noexcept {
    const __m128i v = load16(p);
    return {to_bits(in_range(v, '0', 9)), to_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('0'))),
            to_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(mark)))};
}

// The CRs of sixteen characters that no LF follows: bit i for p[i] == CR and p[i + 1] != LF
// (seventeen characters readable), from two overlapping loads.
MORVEL_ALWAYS_INLINE std::uint32_t lone_returns(const char* p) noexcept {
    const __m128i returns = _mm_cmpeq_epi8(load16(p), _mm_set1_epi8('\r'));
    const __m128i feeds = _mm_cmpeq_epi8(load16(p + 1), _mm_set1_epi8('\n'));
    return to_bits(_mm_andnot_si128(feeds, returns));
}

#else

template <typename Test>
inline std::uint32_t bits_where(const char* p, Test test) noexcept {
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        bits |= static_cast<std::uint32_t>(test(p[i])) << i;
    }
    return bits;
}

inline std::uint32_t space(const char* p) noexcept {
    return bits_where(p, is_space);
}

inline NumberClasses number_classes(const char* p) noexcept {
    return {bits_where(p, is_digit), bits_where(p, [](char c) { return c == '.'; }), space(p)};
}

inline std::uint32_t sign(const char* p) noexcept {
    return bits_where(p, [](char c) { return c == '+' || c == '-'; });
}

inline void equal_and_either(const char* p, char a, char b, char c, std::uint32_t& is_a,
                             std::uint32_t& is_b_or_c) noexcept {
    is_a = bits_where(p, [a](char x) { return x == a; });
    is_b_or_c = bits_where(p, [b, c](char x) { return x == b || x == c; });
}

inline CellClasses cell_classes(const char* p, char mark) noexcept {
    return {bits_where(p, is_digit), bits_where(p, [](char x) { return x == '0'; }),
            bits_where(p, [mark](char x) { return x == mark; })};
}

inline std::uint32_t lone_returns(const char* p) noexcept {
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        bits |= static_cast<std::uint32_t>(p[i] == '\r' && p[i + 1] != '\n') << i;
    }
    return bits;
}

#endif

// The whitespace of the 64 characters at `p`, all of which must be readable.
template <Isa ISA>
std::uint64_t space64(const char* p) noexcept;

template <>
MORVEL_ALWAYS_INLINE std::uint64_t space64<Isa::portable>(const char* p) noexcept {
    return std::uint64_t{space(p)} | std::uint64_t{space(p + 16)} << 16 |
           std::uint64_t{space(p + 32)} << 32 | std::uint64_t{space(p + 48)} << 48;
}

#if defined(MORVEL_AVX2)
// Processors with AVX2: the classes of the 32 characters of a vector, as bit masks, by the
// same tests as for sixteen above.
MORVEL_TARGET_AVX2 inline std::uint32_t mask32(__m256i m) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
}

MORVEL_TARGET_AVX2 inline __m256i in_range32(__m256i v, char low, char span) noexcept {
    const __m256i shifted = _mm256_sub_epi8(v, _mm256_set1_epi8(low));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, _mm256_set1_epi8(span)), shifted);
}

MORVEL_TARGET_AVX2 inline std::uint32_t space_bits32(__m256i v) noexcept {
    return mask32(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')), in_range32(v, '\t', 4)));
}

MORVEL_TARGET_AVX2 inline std::uint32_t digit_bits32(__m256i v) noexcept {
    return mask32(in_range32(v, '0', 9));
}

MORVEL_TARGET_AVX2 inline std::uint32_t point_bits32(__m256i v) noexcept {
    return mask32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('.')));
}

MORVEL_TARGET_AVX2 inline std::uint32_t space32_avx2(const char* p) noexcept {
    return space_bits32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

template <>
MORVEL_TARGET_AVX2 inline std::uint64_t space64<Isa::avx2>(const char* p) noexcept {
    return std::uint64_t{space32_avx2(p)} | std::uint64_t{space32_avx2(p + 32)} << 32;
}
#endif

// Whitespace, digits, decimal points and signs of 64 characters, for stage 1 of the record
// loop.
struct TokenClasses {
    std::uint64_t space;
    std::uint64_t digit;
    std::uint64_t point;
    std::uint64_t sign;
};

// The classes of the 64 characters at `p`, all of which must be readable.
template <Isa ISA>
TokenClasses token_classes64(const char* p) noexcept;

template <>
MORVEL_ALWAYS_INLINE TokenClasses token_classes64<Isa::portable>(const char* p) noexcept {
    TokenClasses classes{0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const NumberClasses sixteen = number_classes(p + 16 * i);
        classes.space |= std::uint64_t{sixteen.space} << 16 * i;
        classes.digit |= std::uint64_t{sixteen.digit} << 16 * i;
        classes.point |= std::uint64_t{sixteen.point} << 16 * i;
        classes.sign |= std::uint64_t{sign(p + 16 * i)} << 16 * i;
    }
    return classes;
}

#if defined(MORVEL_AVX2)
// The classes of 32 characters, as masks of 32 bits.
struct TokenClasses32 {
    std::uint32_t space;
    std::uint32_t digit;
    std::uint32_t point;
    std::uint32_t sign;
};

MORVEL_TARGET_AVX2 inline TokenClasses32 token_classes32_avx2(const char* p) noexcept {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i sign = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('+')),
                                         _mm256_cmpeq_epi8(v, _mm256_set1_epi8('-')));
    return {space_bits32(v), digit_bits32(v), point_bits32(v), mask32(sign)};
}

template <>
MORVEL_TARGET_AVX2 inline TokenClasses token_classes64<Isa::avx2>(const char* p) noexcept {
    const TokenClasses32 low = token_classes32_avx2(p);
    const TokenClasses32 high = token_classes32_avx2(p + 32);
    return {low.space | std::uint64_t{high.space} << 32,
            low.digit | std::uint64_t{high.digit} << 32,
            low.point | std::uint64_t{high.point} << 32, low.sign | std::uint64_t{high.sign} << 32};
}
#endif

// The digits of a short number whose form is already checked (see digits.hpp's
// short_digits): for each sign length, point position and number length, the byte shuffle
// that gathers the number's digits, in order, into the last bytes of sixteen and zeros the
// bytes before them.
#if defined(MORVEL_AVX2)

struct DigitOrders {
    alignas(16) std::uint8_t order[2][16][16][16];
};

constexpr DigitOrders make_digit_orders() {
    DigitOrders orders{};
    for (int sign = 0; sign < 2; ++sign) {
        for (int point_at = 0; point_at < 16; ++point_at) {
            for (int length = 0; length < 16; ++length) {
                std::uint8_t* order = orders.order[sign][point_at][length];
                int at = 16;
                for (int i = length - 1; i >= sign; --i) {
                    if (i != point_at) {
                        order[--at] = static_cast<std::uint8_t>(i);
                    }
                }
                while (at > 0) {
                    order[--at] = 0x80;  // a shuffle index with the top bit set gives zero
                }
            }
        }
    }
    return orders;
}

inline constexpr DigitOrders DIGIT_ORDERS = make_digit_orders();

// Processors with AVX2: one byte shuffle gathers the digits, three multiply-adds combine
// them. Any short number (at most 15 digits).
MORVEL_TARGET_AVX2 inline std::uint64_t short_digits_avx2(const char* first, int sign, int point_at,
                                                          int length) noexcept {
    const __m128i digits =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)), _mm_set1_epi8('0'));
    const __m128i order = _mm_load_si128(
        reinterpret_cast<const __m128i*>(DIGIT_ORDERS.order[sign][point_at][length]));
    const __m128i gathered = _mm_shuffle_epi8(digits, order);
    const __m128i pairs = _mm_maddubs_epi16(gathered, _mm_set1_epi16(0x010A));  // 10, 1
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));    // 100, 1
    const __m128i eights =
        _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10^4, 1
    const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
}

// Two numbers at once, one in each half of a 256-bit vector: the classes of the sixteen
// characters at `a` (bits 0-15) and at `b` (bits 16-31), from one comparison each.
MORVEL_TARGET_AVX2 inline NumberClasses number_classes_pair_avx2(const char* a,
                                                                 const char* b) noexcept {
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    return {digit_bits32(v), point_bits32(v), space_bits32(v)};
}

// short_digits_avx2 for two numbers at once, one in each half of a 256-bit vector: the same
// shuffle and multiply-adds, which work within each half.
MORVEL_TARGET_AVX2 inline void short_digits_pair_avx2(const char* a, int a_sign, int a_point_at,
                                                      int a_length, const char* b, int b_sign,
                                                      int b_point_at, int b_length,
                                                      std::uint64_t& a_digits,
                                                      std::uint64_t& b_digits) noexcept {
    const __m256i text = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    const __m256i order = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(
            reinterpret_cast<const __m128i*>(DIGIT_ORDERS.order[a_sign][a_point_at][a_length]))),
        _mm_load_si128(
            reinterpret_cast<const __m128i*>(DIGIT_ORDERS.order[b_sign][b_point_at][b_length])),
        1);
    const __m256i gathered =
        _mm256_shuffle_epi8(_mm256_sub_epi8(text, _mm256_set1_epi8('0')), order);
    const __m256i pairs = _mm256_maddubs_epi16(gathered, _mm256_set1_epi16(0x010A));
    const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    const __m256i eights =
        _mm256_madd_epi16(_mm256_packus_epi32(fours, fours), _mm256_set1_epi32(0x00012710));
    const auto a_both = static_cast<std::uint64_t>(_mm256_extract_epi64(eights, 0));
    const auto b_both = static_cast<std::uint64_t>(_mm256_extract_epi64(eights, 2));
    a_digits = (a_both & 0xFFFFFFFF) * 100000000 + (a_both >> 32);
    b_digits = (b_both & 0xFFFFFFFF) * 100000000 + (b_both >> 32);
}
#endif

// The line feeds in `text`. A pipe's every block is counted as it is read, so this goes
// sixteen bytes a step where it can.
inline std::uint64_t count_line_feeds(std::span<const char> text) noexcept {
    std::uint64_t count = 0;
    std::size_t i = 0;
#if defined(MORVEL_SSE2)
    const __m128i line_feed = _mm_set1_epi8('\n');
    while (text.size() - i >= 16) {
        // Each byte lane counts its line feeds, up to 255 steps; then the lanes are summed.
        __m128i lanes = _mm_setzero_si128();
        const std::size_t steps = std::min<std::size_t>((text.size() - i) / 16, 255);
        for (std::size_t step = 0; step < steps; ++step, i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&text[i]));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, line_feed));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < text.size(); ++i) {
        count += text[i] == '\n' ? 1 : 0;
    }
    return count;
}

}  // namespace morvel::simd
