// The form of a number as C's "%lf" reads it, written once: an optional sign; digits, a point,
// or both, with at least one digit; then optionally e or E, an optional sign and digits.
// Nothing else ("inf", "nan", hexadecimal, a decimal comma) is a number.
//
// A number is read a byte at a time through a table of states: `step` gives, for the state
// reached so far and the next byte, the state after it and what the byte means there. Like
// "%lf", reading takes the longest run of bytes that is a number or could still begin one
// (the table's only rejection), and the run is a number if it ends in a whole state. The
// general scanner (number_scan.cpp) and the accumulator for numbers cut by a block end
// (number_accumulator.cpp) both run on this table; the quick parse of short numbers
// (short_number.hpp) checks the same form sixteen bytes at once and is proven equal to them
// by the tests.
#pragma once

#include <array>
#include <cstdint>

namespace morvel::grammar {

// The classes of bytes in a number.
enum class Byte : std::uint8_t { other, digit, point, sign, exponent_mark };

inline constexpr auto BYTE_CLASSES = [] {
    std::array<Byte, 256> classes{};
    for (char c = '0'; c <= '9'; ++c) {
        classes[static_cast<unsigned char>(c)] = Byte::digit;
    }
    classes['.'] = Byte::point;
    classes['+'] = Byte::sign;
    classes['-'] = Byte::sign;
    classes['e'] = Byte::exponent_mark;
    classes['E'] = Byte::exponent_mark;
    return classes;
}();

constexpr Byte byte_class(char c) noexcept {
    return BYTE_CLASSES[static_cast<unsigned char>(c)];
}

// Where the bytes read so far stand.
enum class State : std::uint8_t {
    start,          // nothing read
    sign,           // "-"
    integer,        // "-12"            (whole)
    point,          // "-." (a point with no digit before it)
    fraction,       // "-12." "-.5"     (whole)
    exponent_mark,  // "1e"
    exponent_sign,  // "1e-"
    exponent,       // "1e-5"           (whole)
    rejected,       // the byte does not continue the number: it is not part of it
};

// What a byte taken means.
enum class Role : std::uint8_t {
    none,            // a point, or the exponent's mark
    sign,            // the number's sign
    integer_digit,   // a digit before the point
    fraction_digit,  // a digit after the point
    exponent_sign,   // the exponent's sign
    exponent_digit,  // a digit of the exponent
};

struct Step {
    State state;
    Role role;
};

namespace detail {

inline constexpr std::size_t STATES = 8;  // every state but rejected
inline constexpr std::size_t BYTES = 5;

// The steps of the table: to a state, with the role of the byte that leads there.
constexpr Step NO = {State::rejected, Role::none};
constexpr Step SIGN = {State::sign, Role::sign};
constexpr Step INTEGER = {State::integer, Role::integer_digit};
constexpr Step POINT = {State::point, Role::none};
constexpr Step POINT_AFTER_DIGITS = {State::fraction, Role::none};
constexpr Step FRACTION = {State::fraction, Role::fraction_digit};
constexpr Step MARK = {State::exponent_mark, Role::none};
constexpr Step EXPONENT_SIGN = {State::exponent_sign, Role::exponent_sign};
constexpr Step EXPONENT = {State::exponent, Role::exponent_digit};

// NEXT[state][byte class]: the grammar itself.
// clang-format off
inline constexpr Step NEXT[STATES][BYTES] = {
    //                   other  digit     point               sign           exponent_mark
    /* start */         {NO,    INTEGER,  POINT,              SIGN,          NO},
    /* sign */          {NO,    INTEGER,  POINT,              NO,            NO},
    /* integer */       {NO,    INTEGER,  POINT_AFTER_DIGITS, NO,            MARK},
    /* point */         {NO,    FRACTION, NO,                 NO,            NO},
    /* fraction */      {NO,    FRACTION, NO,                 NO,            MARK},
    /* exponent_mark */ {NO,    EXPONENT, NO,                 EXPONENT_SIGN, NO},
    /* exponent_sign */ {NO,    EXPONENT, NO,                 NO,            NO},
    /* exponent */      {NO,    EXPONENT, NO,                 NO,            NO},
};
// clang-format on

}  // namespace detail

// The state after `c` in `state` (not rejected), and what `c` means there.
constexpr Step step(State state, char c) noexcept {
    return detail::NEXT[static_cast<std::size_t>(state)][static_cast<std::size_t>(byte_class(c))];
}

// Whether the bytes read are a number, not only the start of one.
constexpr bool is_whole(State state) noexcept {
    return state == State::integer || state == State::fraction || state == State::exponent;
}

// Exponents are read up to this bound: far beyond any power of ten a double reaches, and
// beyond the shift of the point of any text there is, so that the sum of both stays exact.
inline constexpr std::int64_t EXPONENT_BOUND = 1'000'000'000'000'000;
// A power of ten far beyond a double's range and its exact powers: a number's power is cut
// to it, which changes no value (the accumulator's 0.DIGITS, with at most KEPT_DIGITS
// significant digits, is out of range either way beyond it).
inline constexpr std::int64_t POWER_BOUND = 100'000;

// A run of digits stays in the state it is read in: the scanner reads such runs several
// digits at a time.
static_assert(step(State::integer, '7').state == State::integer);
static_assert(step(State::fraction, '7').state == State::fraction);
static_assert(step(State::exponent, '7').state == State::exponent);

}  // namespace morvel::grammar
