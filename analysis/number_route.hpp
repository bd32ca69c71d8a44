// The route of a number in the text of a whole record, from its characters to its value:
// read_number shows every step. A number cut by the end of a block takes a fifth: the
// NumberAccumulator (number_accumulator.hpp) puts it together as the next block comes.
#pragma once

#include <charconv>
#include <system_error>

#include "compiler.hpp"
#include "decimal.hpp"
#include "number_grammar.hpp"
#include "number_scan.hpp"
#include "short_number.hpp"

namespace morvel {

// Steps 1 and 2 of read_number: a short number's value by exact arithmetic, or nullptr.
// SHORT_NUMBER_READ characters from `first` must be readable.
template <Isa ISA>
MORVEL_ALWAYS_INLINE const char* read_short_number(const char* first, double& value) noexcept {
    Decimal number;
    const char* const end = parse_short_number<ISA>(first, number);
    if (end == nullptr || !is_exact(number)) {
        return nullptr;
    }
    value = exact_value(number);
    return end;
}

// Step 3 of read_number: a longer number at `first`, read in one pass by std::from_chars when
// it is followed by whitespace before `last` and starts (after a minus sign) with a digit or a
// point: then from_chars takes exactly the characters scan_number takes, with the same
// correctly rounded value. Returns nullptr otherwise, and for values out of range; `value` is
// then untouched.
inline const char* read_long_number(const char* first, const char* last, double& value) noexcept {
    // from_chars also reads "inf" and "nan" and takes no plus sign: after a minus sign, the
    // text must go on as a number does after its sign.
    const char* const digits = first + (first < last && first[0] == '-' ? 1 : 0);
    if (digits == last ||
        grammar::step(grammar::State::sign, *digits).state == grammar::State::rejected) {
        return nullptr;
    }
    double converted = 0.0;
    const auto [end, error] = std::from_chars(first, last, converted);
    if (error != std::errc{} || end == last || !is_space(*end)) {
        return nullptr;
    }
    value = converted;
    return end;
}

// The route of a number in text that goes on after it: returns the number's end and sets
// `value` to its correctly rounded value, or returns nullptr if the text at `first` is not a
// number or the number reaches `last` (the text there may go on: the NumberAccumulator puts
// such a number together).
template <Isa ISA>
const char* read_number(const char* first, const char* last, double& value) noexcept {
    if (last - first >= SHORT_NUMBER_READ) {
        // 1. A short number followed by whitespace is parsed into a Decimal by byte masks,
        // sixteen characters at once, and 2. converted by one exact multiplication or
        // division when its mantissa and power of ten are exact (Clinger's fast path).
        if (const char* const end = read_short_number<ISA>(first, value)) {
            return end;
        }
    }
    // 3. A longer number followed by whitespace: std::from_chars reads and rounds it in one
    // pass.
    if (const char* const end = read_long_number(first, last, value)) {
        return end;
    }
    // 4. Anything else: the general scanner, which also reads numbers glued to the next one.
    const ScanResult scanned = scan_number(first, last, false, value);
    return scanned.status == ScanStatus::ok ? scanned.ptr : nullptr;
}

}  // namespace morvel
