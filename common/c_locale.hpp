// The character classes of the C locale that the program's texts are read with.
#pragma once

namespace morvel {

// Blank, tab, line feed, vertical tab, form feed, return.
constexpr bool is_space(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// The first character at or after `p` that is not whitespace, or `last`.
constexpr const char* skip_space(const char* p, const char* last) noexcept {
    while (p < last && is_space(*p)) {
        ++p;
    }
    return p;
}

}  // namespace morvel
