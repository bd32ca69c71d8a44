// A number put together from characters that arrive one at a time: a number cut by the end of
// an input block, whose characters go on in the next, or one too long to convert in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "number/number_grammar.hpp"

namespace morvel {

// Builds one number from characters that arrive one at a time (a number split across input
// blocks, or one too long to hold), on the grammar's table (number_grammar.hpp). Memory stays
// bounded however long the number is: only the first significant digits are kept, beyond them only
// whether any later digit was non-zero, which is all correct rounding needs.
class NumberAccumulator {
  public:
    // Starts a new number.
    void reset() noexcept;
    // Consumes `c` if it can continue the number; returns false (consuming nothing) if not.
    bool push(char c);
    // Ends the number. Returns true and stores the value if the consumed text is a number.
    bool finish(double& value) const;

    // Significant digits kept; correct rounding of a double needs at most 768 of them.
    static constexpr std::size_t KEPT_DIGITS = 800;

  private:
    grammar::State state_ = grammar::State::start;
    bool negative_ = false;
    bool exponent_negative_ = false;
    bool sticky_ = false;           // a non-zero digit was dropped after the kept ones
    std::string digits_;            // significant digits, no leading zeros
    std::int64_t point_shift_ = 0;  // value = 0.digits * 10^(point_shift + exponent)
    std::int64_t exponent_ = 0;     // saturates far beyond any finite double

    void add_digit(char c, bool before_point);
};

}  // namespace morvel
