// The UTF-8 sequence rule against its definition: a sequence is valid when its bytes decode to
// a code point that needs exactly that many bytes, is no surrogate and is at most U+10FFFF.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/utf8.hpp"

namespace {

// The length of the valid sequence that `bytes` begins with, decoded by the definition.
std::size_t by_definition(const std::string& bytes) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (b(0) < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    if ((b(0) & 0xE0) == 0xC0) {
        length = 2, code = b(0) & 0x1Fu;
    } else if ((b(0) & 0xF0) == 0xE0) {
        length = 3, code = b(0) & 0x0Fu;
    } else if ((b(0) & 0xF8) == 0xF0) {
        length = 4, code = b(0) & 0x07u;
    } else {
        return 0;
    }
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((b(k) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (b(k) & 0x3Fu);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = code >= 0xD800 && code < 0xE000;
    return code >= least[length] && !surrogate && code <= 0x10FFFF ? length : 0;
}

TEST(Utf8, EverySequenceOfUpToThreeBytesAndEveryFourByteLeadAsDefined) {
    std::string bytes(3, '\0');
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            for (unsigned third : {0x00u, 0x41u, 0x80u, 0x90u, 0x9Fu, 0xA0u, 0xBFu, 0xC0u, 0xFFu}) {
                bytes = {static_cast<char>(first), static_cast<char>(second),
                         static_cast<char>(third), '\x80'};
                ASSERT_EQ(morvel::utf8_sequence(bytes, 0), by_definition(bytes))
                    << std::hex << first << " " << second << " " << third;
                // Cut after each byte: never valid past the end.
                for (std::size_t cut = 1; cut < 4; ++cut) {
                    const std::string part = bytes.substr(0, cut);
                    ASSERT_EQ(morvel::utf8_sequence(part, 0), by_definition(part))
                        << std::hex << first << " " << second << " cut at " << cut;
                }
            }
        }
    }
}

TEST(Utf8, AppendsEachCodePointAsItsValidSequence) {
    for (std::uint32_t code : {0x0u, 0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu,
                               0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string out;
        morvel::append_utf8(out, code);
        EXPECT_EQ(morvel::utf8_sequence(out, 0), out.size()) << std::hex << code;
        EXPECT_EQ(by_definition(out), out.size()) << std::hex << code;
        for (std::size_t k = 1; k < out.size(); ++k) {
            EXPECT_TRUE(morvel::utf8_continuation(static_cast<unsigned char>(out[k])));
        }
    }
}

}  // namespace
