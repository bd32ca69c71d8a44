// Stage 1 of the record loop: where the tokens of a window start, against a plain walk.
#include "token_starts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "c_locale.hpp"
#include "compiler.hpp"

namespace {

// A token starts at a byte that is not whitespace, at the window's start or after whitespace.
std::vector<std::uint32_t> plain_starts(const std::string& text, std::size_t length) {
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < length; ++i) {
        if (!morvel::is_space(text[i]) && (i == 0 || morvel::is_space(text[i - 1]))) {
            starts.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return starts;
}

template <morvel::Isa ISA>
std::vector<std::uint32_t> starts_of(const std::string& text, std::size_t length) {
    std::vector<std::uint32_t> out(morvel::token_start_room(length));
    out.resize(morvel::token_starts<ISA>(text.data(), text.data() + length, out.data()));
    return out;
}

TEST(TokenStarts, AreWhereTokensBeginInEveryWindowLength) {
    std::mt19937 random(3);
    // Whitespace runs and tokens of every length, the densest being one-character tokens.
    for (const char* const alphabet : {"1 ", "12 \n", "0.5 -1e3\t\r\n  ", "x\v\f"}) {
        const std::string chars(alphabet);
        std::uniform_int_distribution<std::size_t> pick(0, chars.size() - 1);
        std::string text(4096 + 64, ' ');
        for (char& c : text) {
            c = chars[pick(random)];
        }
        for (const std::size_t length : {0, 1, 63, 64, 65, 127, 1000, 4096}) {
            const std::vector<std::uint32_t> expected = plain_starts(text, length);
            EXPECT_EQ(starts_of<morvel::Isa::portable>(text, length), expected)
                << alphabet << ", " << length;
#if defined(MORVEL_AVX2)
            if (morvel::has_avx2()) {
                EXPECT_EQ(starts_of<morvel::Isa::avx2>(text, length), expected)
                    << alphabet << ", " << length;
            }
#endif
        }
    }
}

}  // namespace
