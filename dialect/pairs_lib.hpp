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

namespace morvel::pairs {

// Thrown with the whole message (the place in the file included) when the input cannot be
// converted.
struct Failure {
    std::string message;
};

enum class Encoding { utf8, utf8_bom, utf16le, utf16be, windows1252 };
std::string_view encoding_name(Encoding encoding);

// The input's text in UTF-8, without a byte order mark.
class Decoded {
  public:
    Encoding encoding() const { return encoding_; }
    std::string_view text() const { return converted_ ? std::string_view(storage_) : view_; }

    friend Decoded decode(std::string_view bytes);

  private:
    Encoding encoding_ = Encoding::utf8;
    bool converted_ = false;
    std::string storage_;
    std::string_view view_;
};

// UTF-8 with or without a byte order mark (EF BB BF), UTF-16 LE (FF FE) or BE (FE FF) with
// one; UTF-16 without one is recognised by its zero bytes; text that is not valid UTF-8 is
// taken as Windows-1252. Throws Failure for UTF-16 that is cut in the middle of a character.
Decoded decode(std::string_view bytes);

enum class Separator { comma, semicolon, tab, blanks, none };  // none: a single column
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
};

// What the text holds, as found by looking at its first lines (and the options).
struct Layout {
    Separator separator = Separator::none;
    char decimal = '.';
    bool decimal_seen = false;  // a number of the first lines holds the decimal mark
    LineEnd line_end = LineEnd::none;
    std::size_t data_offset = 0;  // where the first data line starts
    long first_data_line = 1;     // its number, from 1
    int columns = 0;              // fields on each data line
    long names_line = 0;          // the header line the names come from, 0 if none
    std::vector<std::string> names;
    // Every header line with as many fields as the data, nearest to the data first: where a
    // column's name is looked for (the names line first).
    std::vector<std::pair<long, std::vector<std::string>>> named_lines;
};

// Finds the layout; throws Failure when no line reads as numbers, or when the first lines
// read as numbers in more than one way and no option settles which (the message names the
// options that would).
Layout detect(std::string_view text, const Settings& settings);

// The columns taken: time_column 0 when the times come from the rate. Throws Failure for a
// column the data do not have or a name no header line holds once.
struct Plan {
    int time_column = 1;
    int channel_column = 2;
};
Plan choose_columns(const Layout& layout, const Settings& settings);

// Writes the pairs, in chunks, to `sink`; returns the number of pairs. Throws Failure, with the
// line and column, at a data line with another number of fields than the data, and at a cell
// taken that is not a finite number.
using Sink = std::function<void(std::string_view)>;
long convert(std::string_view text, const Layout& layout, const Plan& plan,
             const Settings& settings, const Sink& sink);

// The report's lines on what was found and which columns are taken (each ends with '\n').
std::string describe(const Decoded& decoded, const Layout& layout, const Plan& plan,
                     const Settings& settings);

// A cell read as a number: `mark` is the decimal mark ('.' or ','), blanks around are allowed.
// The form is that of C's "%lf" with the decimal mark: a sign, digits with perhaps the mark
// (at least one digit), perhaps an exponent. Exposed for the tests.
struct CellNumber {
    enum class Kind { number, empty, text, out_of_range } kind = Kind::text;
    double value = 0.0;
};
CellNumber read_cell(std::string_view cell, char mark);

// Writes the shortest text of the cell's value, as std::to_chars writes that double, at `out`
// (room for 32 characters); returns the end, or nullptr if the cell is not a finite number.
// Exposed for the tests.
char* write_cell(std::string_view cell, char mark, char* out);

}  // namespace morvel::pairs
