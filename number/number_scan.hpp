// Reading of decimal real numbers from text, in exactly the form a data file may hold:
// an optional sign; digits, a decimal point, or both, with at least one digit; then
// optionally e or E, an optional sign and digits. Nothing else (no "inf", "nan",
// hexadecimal or locale-specific forms) is a number.
//
// Like C's "%lf", scanning consumes the longest run of characters that could still begin a
// number; when that run is not a number itself ("-", ".", "2e", "1e+"), the scan fails with
// those characters consumed. Values are correctly rounded; out-of-range values give
// infinity or zero of the right sign, as strtod does.
#pragma once

#include <cstdint>

#include "common/c_locale.hpp"

namespace morvel {

enum class ScanStatus : std::uint8_t {
    ok,          // a number was read into the value
    invalid,     // the characters consumed (possibly none) do not form a number
    incomplete,  // the text ended while the number could still go on
};

struct ScanResult {
    const char* ptr;  // first character not consumed
    ScanStatus status;
};

// Scans one number starting at `first` (no whitespace is skipped). When `text_ends` is false
// the text may go on after `last`, so a number that reaches `last` is reported incomplete
// and nothing is stored; feed it to a NumberAccumulator (number_accumulator.hpp) instead. `value`
// is written only on ScanStatus::ok.
ScanResult scan_number(const char* first, const char* last, bool text_ends, double& value) noexcept;

// Scans one number exactly as scan_number does, without computing its value: for numbers
// that are read only to be passed over.
ScanResult skip_number(const char* first, const char* last, bool text_ends) noexcept;

}  // namespace morvel
