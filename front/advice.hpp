// What to do about an input that was not read as clean pairs, and about a name that did not
// open: the sentences that follow the lines on standard error, chosen from the bytes at hand.
// Pure functions of their arguments, and of the folder of the tools they name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/sigma_check.hpp"
#include "analysis/stores.hpp"
#include "reader/first_lines.hpp"
#include "reader/samples.hpp"

namespace morvel {

// The converter that turns spreadsheet and acquisition exports into pairs.
inline constexpr std::string_view CONVERTER = "to_pairs";

// How a hint names the tool `tool` (to_pairs, peak_law) for a command line: where the tools
// are not found through the search path, by their path beside the running program
// (os::program_beside), quoted; elsewhere by the name.
std::string tool_command(std::string_view tool);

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

// The notice on figures that the running sums' sigma spoilt (sigma_in_doubt): both sigmas,
// the figures that would print otherwise, and what to do; or, for a constant signal, that its
// figures are rounding.
std::string lost_sigma_notice(std::string_view name, const SigmaDoubt& doubt);

// The notice for a command line of `count` arguments, more than the one name morvel takes.
std::string arguments_notice(std::size_t count);

}  // namespace morvel
