// Digits combined several at a time, against digit-by-digit arithmetic.
#include "number/digits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "common/compiler.hpp"
#include "number/short_number.hpp"

namespace {

using morvel::detail::leading_digits;
using morvel::detail::load8;
using morvel::detail::ZEROS;

TEST(LeadingDigits, CountsTheDigitsBeforeAnyOtherByte) {
    // Bytes just outside the digits ('/' and ':'), and those that differ from a digit in the
    // top bit only, must end the run.
    const std::string texts[] = {"12345678",
                                 "1234567/",
                                 "1234567:",
                                 "\xb0"
                                 "2345678",
                                 "123\xb9"
                                 "5678",
                                 ".2345678",
                                 "0000000 "};
    for (const std::string& text : texts) {
        int expected = 0;
        while (expected < 8 && text[expected] >= '0' && text[expected] <= '9') {
            ++expected;
        }
        EXPECT_EQ(leading_digits(load8(text.data()) ^ ZEROS), expected) << text;
    }
}

// The short digits of a number with `integer` digits before the point and `fraction` after.
struct Layout {
    int sign;
    int integer;
    int fraction;
};

TEST(ShortDigits, CombineTheDigitsOfEveryLayout) {
    std::mt19937 random(4);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int sign = 0; sign <= 1; ++sign) {
        for (int integer = 0; integer <= 15; ++integer) {
            for (int fraction = 0; integer + fraction <= 15; ++fraction) {
                // A short number has at least one digit and at most 15 characters.
                const int characters = sign + integer + fraction + (fraction > 0 ? 1 : 0);
                if (integer + fraction == 0 || characters > morvel::SHORT_NUMBER_LENGTH) {
                    continue;
                }
                std::string text = sign != 0 ? "-" : "";
                std::uint64_t expected = 0;
                for (int i = 0; i < integer + fraction; ++i) {
                    if (i == integer) {
                        text += '.';
                    }
                    const int d = digit(random);
                    text += static_cast<char>('0' + d);
                    expected = expected * 10 + static_cast<std::uint64_t>(d);
                }
                const int point_at = fraction > 0 ? sign + integer : static_cast<int>(text.size());
                const int length = static_cast<int>(text.size());
                text += std::string(24, ' ');
                std::uint64_t mantissa = 0;
                const bool portable = morvel::detail::short_digits<morvel::Isa::portable>(
                    text.data(), sign, point_at, length, mantissa);
                // The portable way takes at most eight digits on either side of the point.
                EXPECT_EQ(portable, integer <= 8 && fraction <= 8) << text;
                if (portable) {
                    EXPECT_EQ(mantissa, expected) << text;
                }
#if defined(MORVEL_AVX2)
                if (morvel::has_avx2()) {
                    mantissa = 0;
                    EXPECT_TRUE(morvel::detail::short_digits<morvel::Isa::avx2>(
                        text.data(), sign, point_at, length, mantissa));
                    EXPECT_EQ(mantissa, expected) << text;
                }
#endif
            }
        }
    }
}

}  // namespace
