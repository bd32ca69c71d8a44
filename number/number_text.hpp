// A double as text: every way the programs write a number, written once.
#pragma once

#include <string>

namespace morvel {

// "%12.4g" with a three-digit exponent: four significant digits (exact decimal ties round to
// even), fixed notation for decimal exponents -4 to 3 and exponent notation otherwise,
// trailing zeros and then a trailing point dropped, right-aligned in 12 characters.
// Exponents always have a sign and three digits ("1.235e+006", "8e-005"). Not-a-number is
// "nan" whatever its sign bit; infinities are "inf" and "-inf". morvel's report and
// morvel.out.
std::string format_number(double value);

inline constexpr int NUMBER_WIDTH = 12;

// The value under `format`, a printf format of text and one conversion of a double ("%.9g",
// " %.4f"), the same on every platform: not-a-number as "nan" and infinities as "inf" and
// "-inf" after the text before the conversion, where C libraries differ ("1.#QNAN",
// "-nan(ind)"). peak_law's figures, the picture's labels and the messages.
std::string printed(const char* format, double value);

// The shortest text that reads back as exactly `value` (std::to_chars' shortest form).
std::string shortest_text(double value);

}  // namespace morvel
