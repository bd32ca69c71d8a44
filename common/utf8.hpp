// The UTF-8 sequence rule, written once: what a lead byte announces, what continues it, and
// which sequences are valid (no overlong form, no surrogate, nothing beyond U+10FFFF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvel {

// Whether `c` continues a sequence (10xxxxxx) rather than starting a character.
constexpr bool utf8_continuation(unsigned char c) noexcept {
    return (c & 0xC0) == 0x80;
}

// The length of the sequence that lead byte `c` starts: 1 for ASCII, 2 to 4, or 0 for a byte
// that starts none (a continuation byte, an overlong two-byte lead, or beyond U+10FFFF).
constexpr std::size_t utf8_lead_length(unsigned char c) noexcept {
    return c < 0x80 ? 1 : c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
}

// The length of the valid UTF-8 sequence that starts at byte `i` of `text` (1 for ASCII), or
// 0 if none does: a cut sequence, an overlong form, a surrogate, or beyond U+10FFFF.
constexpr std::size_t utf8_sequence(std::string_view text, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    const std::size_t length = utf8_lead_length(c);
    if (length <= 1) {
        return length;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t j = 1; j < length; ++j) {
        if (!utf8_continuation(byte(i + j))) {
            return 0;
        }
    }
    const unsigned char next = byte(i + 1);
    if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next >= 0xA0) || (c == 0xF0 && next < 0x90) ||
        (c == 0xF4 && next >= 0x90)) {
        return 0;
    }
    return length;
}

// Appends the UTF-8 bytes of code point `code` (below 0x110000, no surrogate).
inline void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace morvel
