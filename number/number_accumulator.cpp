/*
 * Reads a number one character at a time. grammar::step checks each character and gives it a role.
 * The significant digits are kept up to KEPT_DIGITS, the decimal point's place is held as
 * point_shift_, and the exponent is held as exponent_. finish writes them out as ".digits e scale"
 * and leaves the rounding to std::from_chars. reset clears every field between numbers.
 */
#include "number/number_accumulator.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "number/decimal.hpp"

namespace morvel {
void NumberAccumulator::reset() noexcept {
    state_ = grammar::State::start;
    negative_ = false;
    exponent_negative_ = false;
    sticky_ = false;
    digits_.clear();
    point_shift_ = 0;
    exponent_ = 0;
}

void NumberAccumulator::add_digit(char c, bool before_point) {
    // Leading zeros are not stored. In "0.005", the integer zero is dropped and the two fraction
    // zeros make point_shift_ -2, so finish writes ".5e-2".
    if (digits_.empty() && c == '0') {
        // A leading zero: after the point it moves the first significant digit down.
        if (!before_point) {
            --point_shift_;
        }
        return;
    }
    if (before_point) {
        // Integer digits count towards the scale even when they are dropped past KEPT_DIGITS.
        ++point_shift_;
    }
    if (digits_.size() < KEPT_DIGITS) {
        digits_.push_back(c);
    } else if (c != '0') {
        // Dropped zeros cannot change the value, so only a dropped non-zero digit sets sticky_.
        sticky_ = true;
    }
}

bool NumberAccumulator::push(char c) {
    const grammar::Step next = grammar::step(state_, c);
    if (next.state == grammar::State::rejected) {
        return false;
    }
    state_ = next.state;
    switch (next.role) {
        case grammar::Role::none:
            break;
        case grammar::Role::sign:
            negative_ = c == '-';
            break;
        case grammar::Role::integer_digit:
            add_digit(c, true);
            break;
        case grammar::Role::fraction_digit:
            add_digit(c, false);
            break;
        case grammar::Role::exponent_sign:
            exponent_negative_ = c == '-';
            break;
        case grammar::Role::exponent_digit:
            // Clamping here stops a long exponent from overflowing the int.
            exponent_ = std::min(exponent_ * 10 + (c - '0'), grammar::EXPONENT_BOUND);
            break;
    }
    return true;
}

bool NumberAccumulator::finish(double& value) const {
    if (!grammar::is_whole(state_)) {
        return false;
    }
    if (digits_.empty()) {
        // A number with no significant digit is zero, and it keeps its sign, so "-0" gives -0.0.
        value = detail::with_sign(negative_, 0.0);
        return true;
    }
    const std::int64_t scale =
        std::clamp(point_shift_ + (exponent_negative_ ? -exponent_ : exponent_),
                   -grammar::POWER_BOUND, grammar::POWER_BOUND);
    // ".<digits>[1]e<scale>": the sticky 1 stands for every dropped non-zero digit.
    char text[KEPT_DIGITS + 32];
    char* out = text;
    *out++ = '.';
    out = std::copy(digits_.begin(), digits_.end(), out);
    if (sticky_) {
        *out++ = '1';
    }
    *out++ = 'e';
    out = std::to_chars(out, text + sizeof text, scale).ptr;

    double magnitude = 0.0;
    const auto result = std::from_chars(text, out, magnitude);
    // from_chars leaves the value unset when the result is out of range. A positive scale has
    // overflowed to infinity, and any other has underflowed to 0.
    if (result.ec == std::errc::result_out_of_range) {
        magnitude = scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    value = detail::with_sign(negative_, magnitude);
    return true;
}

}  // namespace morvel
