// to_pairs' work on bytes: the text of a spreadsheet or acquisition export (its encoding, line
// ends, separator, header lines and decimal mark found by looking at it), and the
// "time acceleration" lines that morvel reads, each value in the shortest digits that give
// back its exact double. No system call: the program (to_pairs.cpp) reads and writes the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvel::converter {

// Thrown with the whole message (the place in the file included) when the input cannot be
// converted.
struct Failure {
    std::string message;
    std::string hint = {};  // what gets through, on a line of its own; empty if nothing does
};

enum class Encoding { utf8, utf8_bom, utf16le, utf16be, windows1252 };
std::string_view encoding_name(Encoding encoding);

// The input's text in UTF-8, without a byte order mark.
class Decoded {
  public:
    Encoding encoding() const { return encoding_; }
    // Lines ended by CR alone among lines ended by LF: each such CR was made an LF.
    bool mixed_line_ends() const { return mixed_line_ends_; }
    std::string_view text() const { return converted_ ? std::string_view(storage_) : view_; }

    friend Decoded decode(std::string_view bytes);

  private:
    Encoding encoding_ = Encoding::utf8;
    bool converted_ = false;
    bool mixed_line_ends_ = false;
    std::string storage_;
    std::string_view view_;
};

// UTF-8 with or without a byte order mark (EF BB BF), UTF-16 LE (FF FE) or BE (FE FF) with
// one; UTF-16 without one is recognised by its zero bytes; text that is not valid UTF-8 is
// taken as Windows-1252. Throws Failure for UTF-16 that is cut in the middle of a character.
// In a text with LF line ends, a CR that no LF follows ends a line too: it becomes an LF.
Decoded decode(std::string_view bytes);

enum class Separator { comma, semicolon, tab, pipe, blanks, none };  // none: a single column
// The word of --separator, and how the report names it.
std::string_view separator_word(Separator separator);
std::string_view separator_name(Separator separator);
std::optional<Separator> separator_from_word(std::string_view word);

enum class LineEnd { lf, crlf, cr, none };
std::string_view line_end_name(LineEnd line_end);

// A column: its number from 1, or (number 0) its name in the header.
struct Column {
    int number = 0;
    std::string name;
};
// "3" is column 3, anything else a name.
Column column_from_text(std::string_view text);

struct Settings {
    std::optional<Column> time;
    std::optional<Column> channel;
    std::optional<double> rate;   // times i / rate instead of a time column
    std::optional<double> scale;  // each acceleration multiplied by it
    std::optional<Separator> separator;
    std::optional<char> decimal;       // '.' or ','
    std::optional<long> header_lines;  // the data begin after this many lines
    std::optional<char> thousands;     // '.', ',' or '\'', or '\0' for none
    bool skip_text = false;            // skip the lines among the data that do not read
    bool quick_route = true;  // false: every line by the general route (the tests compare them)
};

// How a time column writes its times: as numbers of seconds (none), or in a form that the
// conversion turns into seconds from the first row (times.hpp).
enum class TimeForm { none, clock, date_time, duration };

// What the text holds, as found by looking at its first lines (and the options).
struct Layout {
    Separator separator = Separator::none;
    char decimal = '.';
    char thousands = '\0';        // the mark between groups of three digits, '\0' if none
    bool thousands_seen = false;  // found in a cell of the first lines, not given
    bool decimal_seen = false;    // a number of the first lines holds the decimal mark
    LineEnd line_end = LineEnd::none;
    std::size_t data_offset = 0;      // where the first data line starts
    long first_data_line = 1;         // its number, from 1
    int columns = 0;                  // fields on each data line
    bool trailing_separator = false;  // each data line ends with a separator: one field less
    long names_line = 0;              // the header line the names come from, 0 if none
    std::vector<std::string> names;
    // Every header line with as many fields as the data, nearest to the data first: where a
    // column's name is looked for (the names line first).
    std::vector<std::pair<long, std::vector<std::string>>> named_lines;
    std::string last_header_line;  // the last header line, which a repeated header block ends with
    // For each column, whether a data line of the first lines holds a number in it.
    std::vector<bool> numeric;
    // For each column, the form of its times where its cells are times but not numbers.
    std::vector<TimeForm> time_forms;
    bool first_counts_rows = false;  // column 1 holds 0, 1, 2, ... or 1, 2, 3, ... in order

    // The columns that a user sees: without the empty one after a trailing separator.
    int shown_columns() const { return columns - (trailing_separator ? 1 : 0); }
};

// Finds the layout; throws Failure when no line reads as numbers, or when the first lines
// read as numbers in more than one way and no option settles which (the message names the
// options that would).
Layout detect(std::string_view text, const Settings& settings);

// The columns taken: time_column 0 when the times come from the rate. Without options, the
// time is the first column named as a time (time_word), else the first column that is no row
// index; the acceleration the first other column of numbers. Throws Failure for a column the
// data do not have or a name no header line holds once.
struct ColumnChoice {
    int time_column = 1;
    int channel_column = 2;
    TimeForm time_form = TimeForm::none;  // the time column's, turned into seconds
    std::string why;  // why these columns, when no option named them (ends with '\n')
};
ColumnChoice choose_columns(const Layout& layout, const Settings& settings);

// Whether a column's name says it holds the time: "time", "t", "Zeit", "sec", "X_Value"... in
// the languages exports come in, with or without a unit ("Time (s)", "Zeit [s]").
bool time_word(std::string_view name);

// What the conversion left out: the lines among the data that did not read (with
// --skip-text) and the header blocks repeated before each further segment of a recording.
struct Skipped {
    long lines = 0;
    std::vector<long> first_lines;  // the numbers of the first few of them
    long blocks = 0;
    std::vector<long> first_blocks;  // the line each of the first few blocks begins on
    bool any() const { return lines > 0 || blocks > 0; }
};
constexpr std::size_t SKIPPED_NAMED = 5;  // line numbers a notice names

struct Converted {
    long pairs = 0;
    Skipped skipped;
};

// Writes the pairs, in chunks, to `sink`. A data line reads when it has the data's fields and
// its time and acceleration cells read as numbers (the other cells may hold anything). A line
// that does not read is skipped when it begins a block that ends with the file's last header
// line (the header repeated before each segment of a recording), or with --skip-text; else
// Failure names it, its text and what gets through.
using Sink = std::function<void(std::string_view)>;
Converted convert(std::string_view text, const Layout& layout, const ColumnChoice& plan,
                  const Settings& settings, const Sink& sink);

// The notice on what was skipped (each line ends with '\n'), or "".
std::string describe_skipped(const Skipped& skipped);

// The judgement of an export, its steps in order: the bytes decoded, the layout found, the
// columns chosen. Throws Failure as each step does.
struct Judgement {
    Decoded decoded;
    Layout layout;
    ColumnChoice plan;
};
Judgement judge(std::string_view bytes, const Settings& settings);

// "column 2 ("time") as the time and column 3 ("accel") as the acceleration": what morvel's
// advice names.
std::string columns_taken(const Layout& layout, const ColumnChoice& plan);

// The report's lines on what was found and which columns are taken (each ends with '\n').
std::string describe(const Decoded& decoded, const Layout& layout, const ColumnChoice& plan,
                     const Settings& settings);

// A cell read as a number: `mark` is the decimal mark ('.' or ','), blanks around are allowed.
// The form is that of C's "%lf" with the decimal mark: a sign, digits with perhaps the mark
// (at least one digit), perhaps an exponent; with a `thousands` mark, the integer digits may
// stand in groups of three after one to three ("25.018,3"). Exposed for the tests.
struct CellNumber {
    enum class Kind { number, empty, text, out_of_range } kind = Kind::text;
    double value = 0.0;
};
CellNumber read_cell(std::string_view cell, char mark, char thousands = '\0');

// Writes the shortest text of the cell's value, as std::to_chars writes that double, at `out`
// (room for 32 characters); returns the end, or nullptr if the cell is not a finite number.
// Exposed for the tests.
char* write_cell(std::string_view cell, char mark, char* out, char thousands = '\0');

}  // namespace morvel::converter
