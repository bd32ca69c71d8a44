// Classifying sixteen characters at once: each function returns a 16-bit mask whose bit i
// tells whether character i of the sixteen at `p` is of the class. All sixteen must be
// readable. With SSE2 (every x86-64 processor, and 32-bit builds for SSE2) sixteen
// characters are compared at once; elsewhere a plain loop gives the same masks.
#pragma once

#include <cstdint>

#include "compiler.hpp"

namespace morvel::masks {

// Digits, decimal points and whitespace of sixteen characters.
struct NumberClasses {
    std::uint32_t digit;
    std::uint32_t point;
    std::uint32_t space;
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

// The characters equal to a, b and c of sixteen characters, from one load.
MORVEL_ALWAYS_INLINE void equal3(const char* p, char a, char b, char c, std::uint32_t& is_a,
                                 std::uint32_t& is_b, std::uint32_t& is_c) noexcept {
    const __m128i v = load16(p);
    is_a = to_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)));
    is_b = to_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(b)));
    is_c = to_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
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
    return bits_where(p, [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

inline NumberClasses number_classes(const char* p) noexcept {
    return {bits_where(p, [](char c) { return c >= '0' && c <= '9'; }),
            bits_where(p, [](char c) { return c == '.'; }), space(p)};
}

inline void equal3(const char* p, char a, char b, char c, std::uint32_t& is_a, std::uint32_t& is_b,
                   std::uint32_t& is_c) noexcept {
    is_a = bits_where(p, [a](char x) { return x == a; });
    is_b = bits_where(p, [b](char x) { return x == b; });
    is_c = bits_where(p, [c](char x) { return x == c; });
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
// Processors with AVX2: 32 characters at a time.
MORVEL_TARGET_AVX2 inline std::uint32_t space32_avx2(const char* p) noexcept {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i shifted = _mm256_sub_epi8(v, _mm256_set1_epi8('\t'));
    const __m256i control =
        _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, _mm256_set1_epi8(4)), shifted);
    const __m256i blank = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(blank, control)));
}

template <>
MORVEL_TARGET_AVX2 inline std::uint64_t space64<Isa::avx2>(const char* p) noexcept {
    return std::uint64_t{space32_avx2(p)} | std::uint64_t{space32_avx2(p + 32)} << 32;
}
#endif

}  // namespace morvel::masks
