// What to do about an input that was not read as clean pairs, and about a name that did not
// open: the sentences that follow the lines on standard error, chosen from the bytes at hand.
// Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "first_lines.hpp"
#include "samples.hpp"
#include "stores.hpp"

namespace morvel {

// The converter that turns spreadsheet and acquisition exports into pairs.
inline constexpr std::string_view CONVERTER = "to_pairs";

// The notice on where reading of `name` ended, when that was somewhere other than after the
// last whole record (text that is not a number, a lone time, no numbers at all), where the
// figures would look plausible all the same; with what to do about it. `records` were read.
// Nothing when the input was read whole, or up to a capacity.
std::optional<std::string> read_end_notice(const ReadReport& read, std::string_view name,
                                           std::int64_t records);

// The notice on the first acceleration of `name` that was not a number yet counted as 0.0 G
// with reading going on past it (a malformed or cut number: "2e", "1e+", a lone "-"), where the
// figures would look plausible all the same; with what to do about it. Nothing when there was
// none.
std::optional<std::string> counted_as_zero_notice(const ReadReport& read, std::string_view name);

// The sentence after a capacity was reached in `name`: peak_law reads a recording of any
// length, peaks and all.
std::string whole_recording_advice(std::string_view name);

// The whole notice for a line among the first that holds other than two numbers.
std::string odd_line_notice(std::string_view name, const OddLine& odd);

// For a name that did not open and ended at whitespace: what to do when `rest`, the rest of
// its line, holds more text; empty otherwise.
std::string blank_in_name_advice(std::string_view name, std::string_view rest);

// When sigma from the running sums (stats.standard_deviation) and sigma from the deviations
// of the de-meaned samples differ in the digits that the report prints: the notice that says
// so, with both and what to do. The deviations are summed only where the running sums' bound
// leaves the printed digits in doubt (an offset far larger than the signal).
std::optional<std::string> lost_sigma_notice(std::string_view name, const SampleStore& demeaned,
                                             const SignalStats& stats);

// The notice for a command line, which morvel does not take.
std::string arguments_notice();

}  // namespace morvel
