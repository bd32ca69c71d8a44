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

namespace morvel {

// The converter that turns spreadsheet and acquisition exports into pairs.
inline constexpr std::string_view CONVERTER = "to_pairs";

// What stands where reading stopped, judged from the start of the input and the text there.
enum class StopKind : std::uint8_t {
    utf16,          // UTF-16 text: a byte order mark FF FE or FE FF, or NULs between characters
    export_format,  // a byte order mark, a header line, separators or decimal commas
    not_text,       // bytes that no text holds (NUL, control bytes)
    not_finite,     // nan or inf
    glued_unit,     // text right after a number ("2.5g")
    text_line,      // a line of text after some records
    word,           // text between numbers
    malformed,      // a number cut short or malformed ("1.5e+", "--2")
};

// The form of a spreadsheet or acquisition export, as far as its first lines show it.
struct ExportForm {
    bool byte_order_mark = false;  // UTF-8's EF BB BF first
    bool header = false;           // a line of words before the numbers
    char separator = ' ';          // ',' or ';' between columns, ' ' for blanks or tabs
    bool decimal_comma = false;
    int columns = 0;  // on the first line of numbers, 0 if none was seen
};

struct StopJudgement {
    StopKind kind;
    ExportForm form;  // for export_format, and the columns for every kind
};

// Judges the place where reading stopped: `head` is the start of the input (ReadReport::head),
// `offset` and `text` the place and its first bytes (ReadStop), `records` those read before.
StopJudgement judge_stop(std::string_view head, std::uint64_t offset, std::string_view text,
                         std::int64_t records);

// The sentence that says what to do about the place where reading of `name` stopped.
std::string stop_advice(std::string_view name, std::string_view head, std::uint64_t offset,
                        std::string_view text, std::int64_t records);

// The notice on where reading of `name` ended, when that was somewhere other than after the
// last whole record (text that is not a number, a lone time, no numbers at all), where the
// figures would look plausible all the same; with what to do about it. `records` were read.
// Nothing when the input was read whole, or up to a capacity.
std::optional<std::string> read_end_notice(const ReadReport& read, std::string_view name,
                                           std::int64_t records);

// The sentence after "NAME holds no numbers", from the start of the input.
std::string no_numbers_advice(std::string_view head);

// The sentence after a capacity was reached in `name`: peak_law reads a recording of any
// length, peaks and all.
std::string whole_recording_advice(std::string_view name);

// The whole notice for a line among the first that holds other than two numbers.
std::string odd_line_notice(std::string_view name, const OddLine& odd);

// For a name that did not open and ended at whitespace: what to do when `rest`, the rest of
// its line, holds more text; empty otherwise.
std::string blank_in_name_advice(std::string_view name, std::string_view rest);

// The notice for a command line, which morvel does not take.
std::string arguments_notice();

// `name` as a command line of any of the usual shells takes it as one argument.
std::string quoted_for_command(std::string_view name);

}  // namespace morvel
