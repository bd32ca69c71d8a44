// Text that comes from outside (a file's name, a cell, a column's name) as the programs show
// it to a person or to another program: UTF-8 sequences checked once, here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvel {

// The length of the valid UTF-8 sequence that starts at byte `i` of `text` (1 for ASCII), or
// 0 if none does: a cut sequence, an overlong form, a surrogate, or beyond U+10FFFF.
constexpr std::size_t utf8_sequence(std::string_view text, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) {
        return 1;
    }
    const std::size_t length = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (std::size_t j = 1; j < length; ++j) {
        if ((byte(i + j) & 0xC0) != 0x80) {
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

// Whether the character of `length` bytes at byte `i` of `text` is a control character:
// C0 (below the blank), DEL, or C1 (U+0080 to U+009F, which a terminal may obey).
constexpr bool is_control(std::string_view text, std::size_t i, std::size_t length) noexcept {
    const auto c = static_cast<unsigned char>(text[i]);
    return length == 1 ? c < 0x20 || c == 0x7F
                       : length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
}

// `text` for a message: valid UTF-8 as it is, but each byte of a control character (a line
// end, a tab, a terminal's escape codes) or of what is not UTF-8 as \xHH, so that no name can
// break a line of the message, move the cursor or recolour the terminal.
inline std::string shown_text(std::string_view text) {
    constexpr char HEX[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i);
        if (length != 0 && !is_control(text, i, length)) {
            shown.append(text, i, length);
            i += length;
            continue;
        }
        for (std::size_t end = i + (length != 0 ? length : 1); i < end; ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            shown += "\\x";
            shown += HEX[byte >> 4];
            shown += HEX[byte & 15];
        }
    }
    return shown;
}

}  // namespace morvel
