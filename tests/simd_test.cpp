// The vector code of simd.hpp against the plain definitions it stands for, on random bytes
// that mix the classes it tells apart.
#include "common/simd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/c_locale.hpp"
#include "common/compiler.hpp"

namespace {

// Random text of digits, points, signs, letters, every whitespace and bytes above 127.
std::string random_text(std::size_t size, std::uint32_t seed) {
    // The literal's terminating NUL is the last element, so the upper bound sizeof ALPHABET - 2
    // keeps every picked byte among the listed characters.
    static constexpr char ALPHABET[] = "0123456789.+-eE \t\n\v\f\rx,\x80\xff\x1f\x21\x2f\x3a";
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 2);
    std::string text(size, ' ');
    for (char& c : text) {
        c = ALPHABET[pick(random)];
    }
    return text;
}

// Bit i is set when test holds for p[i]; count may reach 64 because the bits are shifted into a
// 64-bit word.
template <typename Test>
std::uint64_t plain_mask(const char* p, int count, Test test) {
    std::uint64_t bits = 0;
    for (int i = 0; i < count; ++i) {
        bits |= static_cast<std::uint64_t>(test(p[i]) ? 1 : 0) << i;
    }
    return bits;
}

TEST(ByteMasks, MatchTheCharacterClasses) {
    const std::string text = random_text(1 << 16, 1);
    // Steps of 7 are coprime to 16, so blocks start at every offset within sixteen bytes; the
    // bound keeps the 64-byte read of space64 and the look at p[16] inside the text.
    for (std::size_t at = 0; at + 64 <= text.size(); at += 7) {
        const char* const p = text.data() + at;
        const morvel::simd::NumberClasses classes = morvel::simd::number_classes(p);
        ASSERT_EQ(classes.digit, plain_mask(p, 16, morvel::is_digit)) << at;
        ASSERT_EQ(classes.point, plain_mask(p, 16, [](char c) { return c == '.'; })) << at;
        ASSERT_EQ(classes.space, plain_mask(p, 16, morvel::is_space)) << at;
        for (const char mark : {'.', ','}) {
            const morvel::simd::CellClasses cell = morvel::simd::cell_classes(p, mark);
            ASSERT_EQ(cell.digit, plain_mask(p, 16, morvel::is_digit)) << at;
            ASSERT_EQ(cell.zero, plain_mask(p, 16, [](char c) { return c == '0'; })) << at;
            ASSERT_EQ(cell.mark, plain_mask(p, 16, [mark](char c) { return c == mark; })) << at;
        }
        std::uint64_t lone = 0;
        // A lone CR is one not followed by LF; for i = 15 this looks at p[16], one byte past the
        // sixteen, so lone_returns must see that byte too.
        for (int i = 0; i < 16; ++i) {
            lone |= std::uint64_t{p[i] == '\r' && p[i + 1] != '\n'} << i;
        }
        ASSERT_EQ(morvel::simd::lone_returns(p), lone) << at;
        ASSERT_EQ(morvel::simd::space64<morvel::Isa::portable>(p),
                  plain_mask(p, 64, morvel::is_space))
            << at;
#if defined(MORVEL_AVX2)
        // The AVX2 form is compared only when it is compiled in and the processor reports the
        // instructions.
        if (morvel::has_avx2()) {
            ASSERT_EQ(morvel::simd::space64<morvel::Isa::avx2>(p),
                      plain_mask(p, 64, morvel::is_space))
                << at;
        }
#endif
    }
}

TEST(CountLineFeeds, CountsEveryLength) {
    // 5000 random bytes then 4800 line feeds make exactly 9800 characters, so the length 9800 is
    // the whole text and the min leaves it unchanged; lengths sit around 0, 16 and 255 blocks of
    // sixteen.
    const std::string text = random_text(5000, 2) + std::string(300 * 16, '\n');
    for (std::size_t length : {0, 1, 15, 16, 17, 255 * 16, 255 * 16 + 1, 4999, 9800}) {
        length = std::min(length, text.size());
        const std::span<const char> part(text.data(), length);
        EXPECT_EQ(morvel::simd::count_line_feeds(part),
                  static_cast<std::uint64_t>(std::count(part.begin(), part.end(), '\n')))
            << length;
    }
}

}  // namespace
