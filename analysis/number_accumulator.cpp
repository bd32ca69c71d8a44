/*
 * Builds a number's value one character at a time, for a number whose text comes in pieces. push
 * runs a phase machine over sign, integer digits, point, fraction and exponent, and refuses any
 * character the current phase does not allow. add_digit keeps up to KEPT_DIGITS significant digits
 * and tracks where the decimal point falls. finish writes the kept digits out as a normalised
 * decimal text and converts it with std::from_chars. reset puts every field back to its start, so
 * one accumulator can read number after number.
 */
#include "number_accumulator.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "decimal.hpp"
#include "number_scan.hpp"

namespace morvel {
namespace {

constexpr std::int64_t EXPONENT_CAP = 1'000'000'000'000'000;  // far past any double
// Clamping the scale to plus or minus 100000 keeps the text short while leaving it outside the
// range of double, so from_chars still reports it as out of range.
constexpr std::int64_t TEXT_EXPONENT_CAP = 100'000;           // still out of range either way

}  // namespace

void NumberAccumulator::reset() noexcept {
    phase_ = Phase::start;
    negative_ = false;
    exponent_negative_ = false;
    sticky_ = false;
    digits_.clear();
    point_shift_ = 0;
    exponent_ = 0;
}

void NumberAccumulator::add_digit(char c, bool before_point) {
    // Zeros before the first significant digit are never stored: for 0.005 only the 5 is kept,
    // with point_shift_ at -2.
    if (digits_.empty() && c == '0') {
        // A leading zero: after the point it moves the first significant digit down.
        if (!before_point) {
            --point_shift_;
        }
        return;
    }
    if (before_point) {
        // Each integer digit after the leading zeros moves the point one place right, even when
        // the digit itself is dropped: 12.5 gives digits 125 with point_shift_ 2, which reads as
        // .125e2.
        ++point_shift_;
    }
    if (digits_.size() < KEPT_DIGITS) {
        digits_.push_back(c);
    } else if (c != '0') {
        sticky_ = true;
    }
}

bool NumberAccumulator::push(char c) {
    const bool digit = is_digit(c);
    const bool sign = c == '+' || c == '-';
    const bool exponent_letter = c == 'e' || c == 'E';
    switch (phase_) {
        case Phase::start:
            if (sign) {
                negative_ = c == '-';
                phase_ = Phase::sign;
                return true;
            }
            [[fallthrough]];
        case Phase::sign:
            if (digit) {
                add_digit(c, true);
                phase_ = Phase::integer;
                return true;
            }
            if (c == '.') {
                phase_ = Phase::lone_point;
                return true;
            }
            return false;
        case Phase::integer:
            if (digit) {
                add_digit(c, true);
                return true;
            }
            if (c == '.') {
                phase_ = Phase::fraction;
                return true;
            }
            if (exponent_letter) {
                phase_ = Phase::exponent_mark;
                return true;
            }
            return false;
        case Phase::lone_point:
            if (digit) {
                add_digit(c, false);
                phase_ = Phase::fraction;
                return true;
            }
            return false;
        case Phase::fraction:
            if (digit) {
                add_digit(c, false);
                return true;
            }
            if (exponent_letter) {
                phase_ = Phase::exponent_mark;
                return true;
            }
            return false;
        case Phase::exponent_mark:
            if (sign) {
                exponent_negative_ = c == '-';
                phase_ = Phase::exponent_sign;
                return true;
            }
            [[fallthrough]];
        case Phase::exponent_sign:
        case Phase::exponent:
            if (digit) {
                exponent_ = std::min(exponent_ * 10 + (c - '0'), EXPONENT_CAP);
                phase_ = Phase::exponent;
                return true;
            }
            return false;
    }
    return false;
}

bool NumberAccumulator::finish(double& value) const {
    // A sign, a lone point, or an exponent mark or sign with no digits after it is not a whole
    // number.
    if (phase_ != Phase::integer && phase_ != Phase::fraction && phase_ != Phase::exponent) {
        return false;
    }
    // Every mantissa digit was zero, so the value is zero, keeping the sign of text such as -0.0.
    if (digits_.empty()) {
        value = detail::with_sign(negative_, 0.0);
        return true;
    }
    const std::int64_t scale =
        std::clamp(point_shift_ + (exponent_negative_ ? -exponent_ : exponent_), -TEXT_EXPONENT_CAP,
                   TEXT_EXPONENT_CAP);
    // ".<digits>[1]e<scale>": the sticky 1 stands for every dropped non-zero digit.
    char text[KEPT_DIGITS + 32];
    char* out = text;
    *out++ = '.';
    out = std::copy(digits_.begin(), digits_.end(), out);
    if (sticky_) {
        *out++ = '1';
    }
    *out++ = 'e';
    // The scale joins the point shift and the exponent: 12.5e3 becomes .125e5.
    out = std::to_chars(out, text + sizeof text, scale).ptr;

    double magnitude = 0.0;
    const auto result = std::from_chars(text, out, magnitude);
    // Out of range: a positive scale means the value overflowed to infinity, any other scale means
    // it underflowed to zero.
    if (result.ec == std::errc::result_out_of_range) {
        magnitude = scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    value = detail::with_sign(negative_, magnitude);
    return true;
}

}  // namespace morvel
