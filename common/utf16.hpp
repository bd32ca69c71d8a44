// UTF-16 text without a byte order mark, told by its NUL bytes: the one judgement of the
// converter's decoding, of morvel's advice on an input, and of the name read from standard
// input on Windows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace morvel {

// UTF-16 without a byte order mark, judged from its first 1,024 bytes: NULs in one of each two
// bytes only, and in at least one pair of four (the digits and separators of the data beside
// a header in any script, the ASCII letters of a name).
enum class Utf16Guess { none, little_endian, big_endian };

inline Utf16Guess utf16_without_mark(std::string_view bytes) noexcept {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1024) & ~std::size_t{1};
    if (n < 4) {
        return Utf16Guess::none;
    }
    std::size_t even_zeros = 0;
    std::size_t odd_zeros = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\0') {
            (i % 2 == 0 ? even_zeros : odd_zeros) += 1;
        }
    }
    const std::size_t pairs = n / 2;
    if (even_zeros == 0 && odd_zeros * 4 >= pairs) {
        return Utf16Guess::little_endian;
    }
    if (odd_zeros == 0 && even_zeros * 4 >= pairs) {
        return Utf16Guess::big_endian;
    }
    return Utf16Guess::none;
}

}  // namespace morvel
