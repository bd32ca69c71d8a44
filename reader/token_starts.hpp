// Stage 1 of reading records: where the tokens of a window of text start, and whether every
// token in it is a plain number. A token's start no longer depends on the token before it, so
// the records can then be read from the starts (record_loop.cpp) with several numbers in flight
// at once; in a window of plain numbers, stage 2 need not check the times at all.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/compiler.hpp"
#include "common/simd.hpp"

namespace morvel {

// Room that token_starts needs in `out` for a window of `length` characters: one start per two
// characters, and four more.
constexpr std::size_t token_start_room(std::size_t length) noexcept {
    return length / 2 + 4;
}

namespace detail {

// a + b + carry as one long addition, 64 bits at a time: returns the sum's bits and sets
// `carry` to the carry out.
MORVEL_ALWAYS_INLINE std::uint64_t add_with_carry(std::uint64_t a, std::uint64_t b,
                                                  std::uint64_t& carry) noexcept {
    const std::uint64_t partial = a + b;
    const std::uint64_t sum = partial + carry;
    carry = static_cast<std::uint64_t>(partial < a) | static_cast<std::uint64_t>(sum < partial);
    return sum;
}

// Whether every token of a text, looked at 64 characters at a time, is a plain number: a sign
// only as its first character, then digits and at most one point, with at least one digit, as
// "12", "-0.5", "+.5" and "5." are. This is the form that NumberBody checks (its sign and
// is_number, short_number.hpp), checked for a whole window by bit arithmetic on the classes of
// its characters. A token is checked only if the whitespace after it was looked at.
class PlainTokens {
  public:
    // Looks at the next 64 characters, of these classes; `starts` marks the token starts.
    MORVEL_ALWAYS_INLINE void add(const simd::TokenClasses& c, std::uint64_t starts) noexcept {
        // Any other character, or a sign that does not begin a token.
        bad_ |= ~(c.space | c.digit | c.point | c.sign) | (c.sign & ~starts);
        // A second point: adding a one just after each point to the digit mask carries over the
        // digits that follow it, onto the first character after them that is not a digit.
        const std::uint64_t after_point = c.point << 1 | point_before_;
        point_before_ = c.point >> 63;
        bad_ |= add_with_carry(c.digit, after_point, point_carry_) & ~c.digit & c.point;
        // No digit: in the same way, a token's leading signs and points end on whitespace.
        const std::uint64_t no_digit = c.point | c.sign;
        bad_ |= add_with_carry(no_digit, no_digit & starts, lead_carry_) & ~no_digit & c.space;
    }
    MORVEL_ALWAYS_INLINE bool all_plain() const noexcept { return bad_ == 0; }

  private:
    std::uint64_t bad_ = 0;
    std::uint64_t point_before_ = 0;  // a point as the last character looked at
    std::uint64_t point_carry_ = 0;
    std::uint64_t lead_carry_ = 0;
};

}  // namespace detail

// What stage 1 found in a window.
struct TokenIndex {
    std::size_t count;        // the token starts written
    const char* checked_end;  // the end of the characters looked at, 0 to 63 after the window's
    bool plain;  // every token followed by whitespace before checked_end is a plain number
};

// A token start is a character that is not whitespace, at the window's first character or
// after whitespace. Writes the offsets of the starts in [first, last) from `first` to `out`,
// and checks the tokens in [first, checked_end) (see PlainTokens). Reads up to 63 characters
// past `last`, 64 a step, and asks for the characters `ahead` of each step (the next window's,
// when the text comes from memory).
template <Isa ISA>
MORVEL_ALWAYS_INLINE TokenIndex token_starts(const char* first, const char* last,
                                             std::uint32_t* out,
                                             std::ptrdiff_t ahead = 0) noexcept {
    std::size_t count = 0;
    std::uint64_t space_before = 1;  // the window begins a token if it begins with one
    detail::PlainTokens plain;
    const char* chunk = first;
    for (; chunk < last; chunk += 64) {
        MORVEL_PREFETCH(chunk + ahead);
        const simd::TokenClasses classes = simd::token_classes64<ISA>(chunk);
        const std::uint64_t space = classes.space;
        std::uint64_t starts = ~space & (space << 1 | space_before);
        space_before = space >> 63;
        plain.add(classes, starts);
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
    return {count, chunk, plain.all_plain()};
}

}  // namespace morvel
