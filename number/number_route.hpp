// The number unit's front door: read_number, the route of every number from its text to its
// value, in named steps. The form of a number is written once, in number_grammar.hpp. A number
// cut by the end of a block is put together by the NumberAccumulator (number_accumulator.hpp)
// as the next block comes, on the same grammar; the record loop runs its quick parse and exact
// conversion inline.
#pragma once

#include <charconv>
#include <system_error>

#include "common/compiler.hpp"
#include "number/decimal.hpp"
#include "number/number_grammar.hpp"
#include "number/number_scan.hpp"
#include "number/short_number.hpp"

namespace morvel {

// The quick parse and exact conversion of read_number: a short number's value by exact arithmetic,
// or nullptr. SHORT_NUMBER_READ characters from `first` must be readable.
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

// The one-pass step of read_number: a longer number at `first`, read in one pass by std::from_chars
// when it is followed by whitespace before `last` and starts (after a minus sign) with a digit or a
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

// The route of every number, from its text to its value: returns where the number ends and
// whether it is one, as scan_number does, and with CONVERT sets *value to its correctly
// rounded value. Without CONVERT (a time, whose value is never used) only the form is checked.
// When `text_ends` is false the text may go on after `last`: a number that reaches `last` is
// incomplete, for the NumberAccumulator to put together.
template <Isa ISA, bool CONVERT = true>
ScanResult read_number(const char* first, const char* last, bool text_ends,
                       double* value) noexcept {
    if (last - first >= SHORT_NUMBER_READ) {
        // Quick parse, text -> Decimal: a short number followed by whitespace is parsed by byte
        // masks, sixteen characters at once;
        // Exact conversion, Decimal -> double: one multiplication or division when its mantissa and
        // power of ten are exact (Clinger's fast path).
        if constexpr (CONVERT) {
            if (const char* const end = read_short_number<ISA>(first, *value)) {
                return {end, ScanStatus::ok};
            }
        } else if (const char* const end = skip_short_number(first)) {
            return {end, ScanStatus::ok};
        }
    }
    if constexpr (CONVERT) {
        // One pass, text -> double: a longer number followed by whitespace, by
        // std::from_chars.
        if (const char* const end = read_long_number(first, last, *value)) {
            return {end, ScanStatus::ok};
        }
        // General: the scanner on the grammar's table, text -> Decimal ->
        // double (exactly, or by the library's conversion). It also reads numbers glued to the
        // next one, and tells text that is not a number.
        return scan_number(first, last, text_ends, *value);
    } else {
        return skip_number(first, last, text_ends);
    }
}

}  // namespace morvel
