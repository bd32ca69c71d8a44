// The conversion of the data lines into pairs: a quick route for lines of plain fields between
// one-character separators, and the general route, which converts every other line alike or
// names why it does not read; a line that does not read is a repeated header's block, a line
// skipped with --skip-text, or the failure.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/simd.hpp"
#include "converter/cell.hpp"
#include "converter/converter.hpp"
#include "converter/fields.hpp"
#include "converter/times.hpp"

namespace morvel::converter {

namespace {

// The first character of [p, end) that is a, b or c, or end: eight characters at a time, in a
// 64-bit word, where the word's bytes are in memory order (little-endian).
const char* find_any(const char* p, const char* end, char a, char b, char c) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ONES = 0x0101010101010101;
        constexpr std::uint64_t HIGHS = 0x8080808080808080;
        const std::uint64_t wa = ONES * static_cast<unsigned char>(a);
        const std::uint64_t wb = ONES * static_cast<unsigned char>(b);
        const std::uint64_t wc = ONES * static_cast<unsigned char>(c);
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t x = word ^ wa;
            const std::uint64_t y = word ^ wb;
            const std::uint64_t z = word ^ wc;
            // A zero byte of x, y or z sets its high bit here; bits above the first zero byte
            // may be set wrongly, the lowest set bit never is.
            const std::uint64_t found =
                (((x - ONES) & ~x) | ((y - ONES) & ~y) | ((z - ONES) & ~z)) & HIGHS;
            if (found != 0) {
                return p + (std::countr_zero(found) >> 3);
            }
            p += 8;
        }
    }
    while (p < end && *p != a && *p != b && *p != c) {
        ++p;
    }
    return p;
}

// The separators of the 64 characters at p, all readable, and their line ends and quotes
// together (a quote stops the quick route where a line end would), as bit masks (bit i for
// character i).
struct RowMasks {
    std::uint64_t separators = 0;
    std::uint64_t stops = 0;
};

RowMasks row_masks(const char* p, char separator, char eol) {
    RowMasks masks;
    for (int k = 0; k < 4; ++k) {
        std::uint32_t s = 0;
        std::uint32_t e = 0;
        simd::equal_and_either(p + 16 * k, separator, eol, '"', s, e);
        masks.separators |= std::uint64_t{s} << (16 * k);
        masks.stops |= std::uint64_t{e} << (16 * k);
    }
    return masks;
}

// The set bits of a mask, counted in the word without a branch (the processors that this
// program is built for need not have an instruction for it).
int ones(std::uint64_t bits) {
    bits -= bits >> 1 & 0x5555555555555555;
    bits = (bits & 0x3333333333333333) + (bits >> 2 & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<int>((bits * 0x0101010101010101) >> 56);
}

// What the quick route reads for each line, copied out of the conversion before its loop: the
// characters that it writes may alias any memory, so that members of the conversion would be
// loaded again after each character written, where the loop's own locals stay in registers.
struct QuickRoute {
    const char* text;
    const char* text_end;
    char sep;
    char eol;
    char decimal;
    char thousands;
    int columns;
    int last_column;  // the last of the two columns taken
    int time_column;
    int channel_column;
    bool time_form;  // the times are in a form (clock, date and time, duration)
    bool scaled;
};

// The cells taken from a line by the quick route.
struct Cells {
    std::string_view time;
    std::string_view channel;
};

// A line of less than 64 characters, not near the end of the text: its two cells from the bit
// masks of its separators, without a branch per field, and q at its end. False (q unmoved) for
// a longer line, a quote, or another number of fields. The masks are made for each line, of the
// 64 characters from its start: each character is classified about 1.6 times on lines of 39
// characters, yet in fewer instructions than masks kept for a window of the text and shifted
// to each line's start.
bool cells_by_masks(const char*& q, const QuickRoute& route, Cells& cells) {
    if (route.text_end - q < 64) {
        return false;
    }
    const RowMasks masks = row_masks(q, route.sep, route.eol);
    if (masks.stops == 0) {
        return false;
    }
    const int length = std::countr_zero(masks.stops);
    if (q[length] != route.eol) {
        return false;  // a quote
    }
    std::uint64_t separators = masks.separators & ((std::uint64_t{1} << length) - 1);
    // As many fields as the data have: columns - 1 separators.
    const int count = route.columns;
    if (ones(separators) != count - 1) {
        return false;
    }
    int start = 0;
    for (int k = 1; k <= route.last_column; ++k) {
        int end = k < count ? std::countr_zero(separators) : length;
        separators &= separators - 1;
        if (end == length && route.eol == '\n' && end > start && q[end - 1] == '\r') {
            --end;  // CR LF
        }
        const std::string_view cell(q + start, static_cast<std::size_t>(end - start));
        if (k == route.time_column) {
            cells.time = cell;
        }
        if (k == route.channel_column) {
            cells.channel = cell;
        }
        start = end + 1;
    }
    q += length;
    return true;
}

// Any line: its two cells found by a search for the next separator, line end or quote, and q
// at its end. False for a quote or another number of fields.
bool cells_by_search(const char*& q, const QuickRoute& route, Cells& cells) {
    for (int field = 1;; ++field) {
        const char* const field_start = q;
        q = find_any(q, route.text_end, route.sep, route.eol, '"');
        if (q < route.text_end && *q == '"') {
            return false;
        }
        const bool line_ends = q == route.text_end || *q == route.eol;
        if (field <= route.last_column) {
            const char* field_end = q;
            if (line_ends && route.eol == '\n' && field_end > field_start &&
                field_end[-1] == '\r') {
                --field_end;  // CR LF
            }
            const std::string_view cell(field_start,
                                        static_cast<std::size_t>(field_end - field_start));
            if (field == route.time_column) {
                cells.time = cell;
            }
            if (field == route.channel_column) {
                cells.channel = cell;
            }
        }
        if (line_ends) {
            return field == route.columns;
        }
        ++q;
    }
}

constexpr std::size_t CHUNK = std::size_t{1} << 20;
// Two values of at most 25 characters, a blank and a line feed, and the 16 bytes that
// write_digits may copy past its end.
constexpr std::size_t LINE_ROOM = 96;
// Lines of a block that repeats the file's header: more are taken for text among the data.
constexpr long HEADER_BLOCK_LIMIT = 200;

// What the general route made of one line: a pair written, an empty line (or only
// separators), or a fault named with its place, and what gets through it.
struct LineOutcome {
    enum class Kind { pair, empty, fault } kind = Kind::pair;
    bool row = false;  // the line has the data's fields: a row of the recording
    std::string fault;
    std::string hint;
};

const std::string SKIP_HINT =
    "give --skip-text to skip the lines among the data that do not read (to_pairs names them "
    "and ends with status 3), or correct the line";

// The marks of a missing value that exports write: a row of the recording, without its value.
bool missing_value(std::string_view cell) {
    const std::string lower = lower_ascii(trimmed(cell));
    for (const std::string_view mark : {"", "nan", "-nan", "na", "n/a", "#nv", "#n/a", "null",
                                        "none", "-", "--", "inf", "-inf", "+inf"}) {
        if (lower == mark) {
            return true;
        }
    }
    return false;
}

class Conversion {
  public:
    Conversion(std::string_view text, const Layout& layout, const ColumnChoice& plan,
               const Settings& settings, const Sink& sink)
        : text_(text),
          text_end_(text.data() + text.size()),
          eol_(text.find('\n') != std::string_view::npos ? '\n' : '\r'),
          sep_(separator_char(layout.separator)),
          last_column_(std::max(plan.time_column, plan.channel_column)),
          layout_(layout),
          plan_(plan),
          settings_(settings),
          sink_(sink),
          buffer_(CHUNK + LINE_ROOM, '\0') {}

    Converted run();

  private:
    QuickRoute quick_route() const;
    bool quick_line(const char*& p, const QuickRoute& route);
    LineOutcome general_line(std::string_view line, long number, char*& out);
    bool take_cell(const Field& field, std::string_view line, long number, int column,
                   const std::optional<double>& scale, char*& out, LineOutcome& outcome) const;
    // The line at p, without its end; `next` is where the next one starts.
    std::string_view line_at(const char* p, const char*& next) const;
    bool repeated_header(const char* p, long number, const char*& resume, long& resume_number);
    void skip_or_fail(const char*& p, long& number, LineOutcome outcome);
    char* write_time(char* out) const {
        return write_double(out, static_cast<double>(row_) / *settings_.rate);
    }
    bool write_time_cell(std::string_view cell, char*& out);
    void commit_time();

    std::string_view text_;
    const char* text_end_;
    char eol_;
    char sep_;         // '\0' where the quick route does not go
    int last_column_;  // the last of the two columns taken
    const Layout& layout_;
    const ColumnChoice& plan_;
    const Settings& settings_;
    const Sink& sink_;
    std::string buffer_;
    char* out_ = nullptr;
    long row_ = 0;  // rows of the recording so far: the pairs and the rows skipped
    Converted converted_;
    std::vector<Field> fields_;
    bool trial_ = false;  // looking ahead: the lines change no state
    // Times in a form (clock, date and time, duration): the first row's, in nanoseconds, the
    // last row's and the days added where clock times pass midnight; and the same for the
    // line being converted, kept once its pair is whole.
    struct TimeState {
        bool first_seen = false;
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::int64_t days = 0;
    };
    TimeState time_;
    TimeState pending_;
};

// Writes a time cell in the plan's form as the seconds from the first row; false if it is not
// in that form.
bool Conversion::write_time_cell(std::string_view cell, char*& out) {
    constexpr std::int64_t DAY = std::int64_t{86400} * 1000000000;
    std::int64_t nanoseconds = 0;
    if (read_time(cell, nanoseconds) != plan_.time_form) {
        return false;
    }
    pending_ = time_;
    if (!pending_.first_seen) {
        pending_ = {true, nanoseconds, nanoseconds, 0};
    }
    // A clock time more than half a day before the last one is on the next day.
    if (plan_.time_form == TimeForm::clock &&
        nanoseconds + pending_.days < pending_.last - DAY / 2) {
        pending_.days += DAY;
    }
    pending_.last = nanoseconds + pending_.days;
    char text[40];
    char* const end = write_seconds(text, pending_.last - pending_.first);
    return write_value({text, static_cast<std::size_t>(end - text)}, '.', '\0', std::nullopt,
                       out) == CellResult::written;
}

void Conversion::commit_time() {
    if (plan_.time_form != TimeForm::none && !trial_) {
        time_ = pending_;
    }
}

std::string_view Conversion::line_at(const char* p, const char*& next) const {
    const void* found = std::memchr(p, eol_, static_cast<std::size_t>(text_end_ - p));
    const char* const end = found ? static_cast<const char*>(found) : text_end_;
    next = end + (end < text_end_);
    std::string_view line(p, static_cast<std::size_t>(end - p));
    if (eol_ == '\n' && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// Writes the cell's value at `out`, or names in `outcome` why it does not read.
bool Conversion::take_cell(const Field& field, std::string_view line, long number, int column,
                           const std::optional<double>& scale, char*& out,
                           LineOutcome& outcome) const {
    const CellResult result =
        write_value(field.text, layout_.decimal, layout_.thousands, scale, out);
    if (result == CellResult::written) {
        return true;
    }
    const std::string where = place(number, column_of(line, field.offset)) + ": ";
    outcome.kind = LineOutcome::Kind::fault;
    outcome.hint = SKIP_HINT;
    if (result == CellResult::empty) {
        outcome.fault = where + "the cell of column " + std::to_string(column) + " is empty";
    } else if (result == CellResult::out_of_range) {
        outcome.fault =
            where + quoted_text(field.text) + " is beyond the range of double-precision numbers";
    } else if (result == CellResult::scaled_out_of_range) {
        char factor[64];  // write_double may copy 16 bytes past its end
        outcome.fault = where + quoted_text(field.text) + " times --scale " +
                        std::string(factor, write_double(factor, *scale)) +
                        " is beyond the range of double-precision numbers; give a smaller --scale";
        outcome.hint.clear();  // skipping the line would lose a value that reads
    } else {
        outcome.fault = where + quoted_text(field.text) + " is not a number";
        const std::string_view cell = trimmed(field.text);
        for (const char mark : {'.', ',', '\''}) {
            if (mark != layout_.decimal && mark != layout_.thousands &&
                cell.find(mark) != std::string_view::npos &&
                is_number(cell, layout_.decimal, mark)) {
                const std::string word = mark == '.'   ? "point"
                                         : mark == ',' ? "comma"
                                                       : "apostrophe";
                outcome.fault += " (its " + word + " stands between thousands)";
                outcome.hint =
                    "give --thousands " + word + " to read the groups of three digits it separates";
            }
        }
    }
    return false;
}

// One line by the general route: its fields split and counted, its two cells taken.
LineOutcome Conversion::general_line(std::string_view line, long number, char*& out) {
    LineOutcome outcome;
    std::size_t bad = 0;
    if (!split_line(line, layout_.separator, fields_, bad)) {
        outcome.kind = LineOutcome::Kind::fault;
        outcome.fault = place(number, column_of(line, bad)) + ": " +
                        (line[bad] == '"' ? "a quote that is not closed on its line"
                                          : "text after the closing quote of a field");
        outcome.hint = SKIP_HINT;
        return outcome;
    }
    if (std::all_of(fields_.begin(), fields_.end(),
                    [](const Field& field) { return field.text.empty(); })) {
        outcome.kind = LineOutcome::Kind::empty;
        return outcome;
    }
    if (static_cast<int>(fields_.size()) != layout_.columns) {
        outcome.kind = LineOutcome::Kind::fault;
        outcome.fault =
            "line " + std::to_string(number) + " has " + std::to_string(fields_.size()) +
            (fields_.size() == 1 ? " field" : " fields") + ", not " +
            std::to_string(layout_.columns) + " as the data from line " +
            std::to_string(layout_.first_data_line) + ": " + quoted_text(line, NAME_LIMIT);
        outcome.hint = SKIP_HINT;
        return outcome;
    }
    // With one column, a line of text is no row; a mark of a missing value is.
    outcome.row = layout_.columns > 1 || missing_value(fields_[0].text);
    char* o = out;
    const Field& time = fields_[static_cast<std::size_t>(std::max(plan_.time_column, 1) - 1)];
    if (plan_.time_column == 0) {
        o = write_time(o);
    } else if (plan_.time_form != TimeForm::none) {
        if (!write_time_cell(time.text, o)) {
            outcome.kind = LineOutcome::Kind::fault;
            outcome.fault = place(number, column_of(line, time.offset)) + ": " +
                            quoted_text(time.text) + " is not one of the " +
                            std::string(time_form_name(plan_.time_form)) + " of the first rows";
            outcome.hint = SKIP_HINT;
            return outcome;
        }
    } else if (!take_cell(time, line, number, plan_.time_column, std::nullopt, o, outcome)) {
        return outcome;
    }
    *o++ = ' ';
    if (!take_cell(fields_[static_cast<std::size_t>(plan_.channel_column - 1)], line, number,
                   plan_.channel_column, settings_.scale, o, outcome)) {
        return outcome;
    }
    *o++ = '\n';
    out = o;
    commit_time();
    return outcome;
}

// Whether the lines from p, which does not read, up to the next line that does form a block
// that ends with the file's last header line: the header repeated before a further segment of
// a recording (LabVIEW's "Multi_Headings", a logger's restart). `resume` is that next line.
bool Conversion::repeated_header(const char* p, long number, const char*& resume,
                                 long& resume_number) {
    if (layout_.last_header_line.empty()) {
        return false;
    }
    char scratch[LINE_ROOM];
    std::string_view last;
    trial_ = true;
    struct EndTrial {
        bool& trial;
        ~EndTrial() { trial = false; }
    } end_trial{trial_};
    for (long lines = 0; p < text_end_ && lines <= HEADER_BLOCK_LIMIT; ++lines, ++number) {
        const char* next = nullptr;
        const std::string_view line = line_at(p, next);
        char* o = scratch;
        if (lines > 0 && general_line(line, number, o).kind == LineOutcome::Kind::pair) {
            resume = p;
            resume_number = number;
            return last == layout_.last_header_line;
        }
        if (!trimmed(line).empty()) {
            last = trimmed(line);
        }
        p = next;
    }
    return false;
}

// A line that does not read: the block of a repeated header skipped, or with --skip-text the
// line; else the failure.
void Conversion::skip_or_fail(const char*& p, long& number, LineOutcome outcome) {
    const char* resume = nullptr;
    long resume_number = 0;
    Skipped& skipped = converted_.skipped;
    if (repeated_header(p, number, resume, resume_number)) {
        if (skipped.first_blocks.size() < SKIPPED_NAMED) {
            skipped.first_blocks.push_back(number);
        }
        ++skipped.blocks;
        p = resume;
        number = resume_number - 1;
        return;
    }
    if (!settings_.skip_text) {
        throw Failure{std::move(outcome.fault), std::move(outcome.hint)};
    }
    if (skipped.first_lines.size() < SKIPPED_NAMED) {
        skipped.first_lines.push_back(number);
    }
    ++skipped.lines;
    // A row with the data's fields keeps its place in the times that --rate gives.
    row_ += outcome.row ? 1 : 0;
    const char* next = nullptr;
    line_at(p, next);
    p = next;
}

QuickRoute Conversion::quick_route() const {
    return {text_.data(),
            text_end_,
            sep_,
            eol_,
            layout_.decimal,
            layout_.thousands,
            layout_.columns,
            last_column_,
            plan_.time_column,
            plan_.channel_column,
            plan_.time_form != TimeForm::none,
            settings_.scale.has_value()};
}

// The quick route for a line of plain fields between one-character separators: one pass over
// its characters, which keeps the two cells taken. True with the pair written and p past the
// line; false for anything else (a quote, another number of fields, an empty cell, a cell that
// does not convert), which the general route converts alike or names.
bool Conversion::quick_line(const char*& p, const QuickRoute& route) {
    const char* q = p;
    Cells cells;
    if (!cells_by_masks(q, route, cells) && !cells_by_search(q, route, cells)) {
        return false;
    }
    const char decimal = route.decimal;
    const auto readable = [&route](std::string_view cell) {
        return static_cast<std::size_t>(route.text_end - cell.data());
    };
    char* o = out_;
    if (route.time_column == 0) {
        o = write_time(o);
    } else if (route.time_form) {
        if (!write_time_cell(cells.time, o)) {
            return false;
        }
    } else if (!write_plain_cell(cells.time, decimal, readable(cells.time), o) &&
               write_value(cells.time, decimal, route.thousands, std::nullopt, o) !=
                   CellResult::written) {
        return false;
    }
    *o++ = ' ';
    if (!(!route.scaled && write_plain_cell(cells.channel, decimal, readable(cells.channel), o)) &&
        write_value(cells.channel, decimal, route.thousands, settings_.scale, o) !=
            CellResult::written) {
        return false;
    }
    *o++ = '\n';
    out_ = o;
    if (route.time_form) {
        commit_time();
    }
    p = q + (q < route.text_end);  // past the line end
    return true;
}

Converted Conversion::run() {
    char* const begin = buffer_.data();
    out_ = begin;
    const bool quick = sep_ != '\0' && settings_.quick_route;
    const QuickRoute route = quick_route();
    const char* p = text_.data() + layout_.data_offset;
    long number = layout_.first_data_line - 1;
    while (p < text_end_) {
        ++number;
        if (quick && quick_line(p, route)) {
            ++converted_.pairs;
            ++row_;
        } else {
            const char* next = nullptr;
            const std::string_view line = line_at(p, next);
            LineOutcome outcome = general_line(line, number, out_);
            if (outcome.kind == LineOutcome::Kind::fault) {
                skip_or_fail(p, number, std::move(outcome));
            } else {
                if (outcome.kind == LineOutcome::Kind::pair) {
                    ++converted_.pairs;
                    ++row_;
                }
                p = next;
            }
        }
        if (static_cast<std::size_t>(out_ - begin) >= CHUNK) {
            sink_({begin, static_cast<std::size_t>(out_ - begin)});
            out_ = begin;
        }
    }
    if (out_ != begin) {
        sink_({begin, static_cast<std::size_t>(out_ - begin)});
    }
    return converted_;
}

}  // namespace

Converted convert(std::string_view text, const Layout& layout, const ColumnChoice& plan,
                  const Settings& settings, const Sink& sink) {
    return Conversion(text, layout, plan, settings, sink).run();
}

}  // namespace morvel::converter
