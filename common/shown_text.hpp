// Text that comes from outside (a file's name, a cell, a column's name) as the programs show
// it to a person or to another program, its UTF-8 sequences checked by the one rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/utf8.hpp"

namespace morvel {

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
