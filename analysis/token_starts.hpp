// Stage 1 of reading records: where the tokens of a window of text start. A token's start no
// longer depends on the token before it, so the records can then be read from the starts
// (record_loop.cpp) with several numbers in flight at once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "compiler.hpp"
#include "simd.hpp"

namespace morvel {

// Room that token_starts needs in `out` for a window of `length` characters: one start per two
// characters, and four more.
constexpr std::size_t token_start_room(std::size_t length) noexcept {
    return length / 2 + 4;
}

// A token start is a character that is not whitespace, at the window's first character or
// after whitespace. Writes the offsets of the starts in [first, last) from `first` to `out`
// and returns their count. Reads up to 63 characters past `last`, 64 a step.
template <Isa ISA>
MORVEL_ALWAYS_INLINE std::size_t token_starts(const char* first, const char* last,
                                              std::uint32_t* out) noexcept {
    std::size_t count = 0;
    std::uint64_t space_before = 1;  // the window begins a token if it begins with one
    for (const char* chunk = first; chunk < last; chunk += 64) {
        const std::uint64_t space = simd::space64<ISA>(chunk);
        std::uint64_t starts = ~space & (space << 1 | space_before);
        space_before = space >> 63;
        if (last - chunk < 64) {
            starts &= (std::uint64_t{1} << (last - chunk)) - 1;
        }
        // Four offsets are written at a time whether or not the mask holds that many (`out`
        // has room): a branch per start would be mispredicted at every mask's end.
        const auto offset = static_cast<std::uint32_t>(chunk - first);
        while (starts != 0) {
            for (int j = 0; j < 4; ++j) {
                out[count] = offset + static_cast<std::uint32_t>(std::countr_zero(starts));
                count += starts != 0 ? 1 : 0;
                starts &= starts - 1;
            }
        }
    }
    return count;
}

}  // namespace morvel
