// A decimal number taken apart, and its value by exact arithmetic where that is the correctly
// rounded value: both number readers (the quick one for short numbers and the general scanner)
// parse into a Decimal and convert it here.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/compiler.hpp"

namespace morvel {

// The value mantissa * 10^power, negated if `negative`. (No default values: the record loop
// keeps an array of them that is written before it is read.)
struct Decimal {
    std::uint64_t mantissa;
    std::int32_t power;
    bool negative;
};

namespace detail {

inline constexpr std::int32_t MAX_EXACT_POWER =
    22;  // 10^22 is the last power of ten a double holds
inline constexpr std::uint64_t MAX_EXACT_MANTISSA = std::uint64_t{1} << 53;

// A power of ten 10^p as a factor and a divisor, one of them 1: 10^p and 1 for p >= 0, 1 and
// 10^-p for p < 0. Both are exact doubles, so mantissa * factor / divisor rounds just once,
// and takes no branch.
struct Scale {
    double factor;
    double divisor;
};

// The scales of the powers from -MAX_EXACT_POWER to MAX_EXACT_POWER, at p + MAX_EXACT_POWER.
inline constexpr auto EXACT_SCALES = [] {
    std::array<Scale, 2 * MAX_EXACT_POWER + 1> scales{};
    double power = 1.0;
    for (std::int32_t p = 0; p <= MAX_EXACT_POWER; ++p) {
        scales[static_cast<std::size_t>(MAX_EXACT_POWER + p)] = {power, 1.0};
        scales[static_cast<std::size_t>(MAX_EXACT_POWER - p)] = {1.0, power};
        power *= 10.0;  // exact: 10^22 = 2^22 * 5^22, and 5^22 < 2^53
    }
    return scales;
}();

// -magnitude or magnitude without a branch: signs in data come at random. `magnitude` must
// not be negative.
MORVEL_ALWAYS_INLINE double with_sign(bool negative, double magnitude) noexcept {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | std::uint64_t{negative}
                                                                               << 63);
}

}  // namespace detail

// Whether exact_value gives the correctly rounded value: the mantissa and the power of ten are
// both exact doubles, so one correctly rounded multiplication or division is the correctly
// rounded value of the number (Clinger's fast path).
MORVEL_ALWAYS_INLINE bool is_exact(const Decimal& number) noexcept {
    return number.mantissa <= detail::MAX_EXACT_MANTISSA &&
           number.power >= -detail::MAX_EXACT_POWER && number.power <= detail::MAX_EXACT_POWER;
}

// The value of a number for which is_exact holds.
MORVEL_ALWAYS_INLINE double exact_value(const Decimal& number) noexcept {
    // Signed, because int64 to double is one instruction on every x86 processor.
    const auto mantissa = static_cast<double>(static_cast<std::int64_t>(number.mantissa));
    const detail::Scale& scale =
        detail::EXACT_SCALES[static_cast<std::size_t>(number.power + detail::MAX_EXACT_POWER)];
    const double magnitude = mantissa * scale.factor / scale.divisor;
    return detail::with_sign(number.negative, magnitude);
}

}  // namespace morvel
