// Finding the layout of an export from its first lines: each candidate reading (separator,
// decimal mark, thousands mark) classifies the lines, the readings are scored by their data
// lines and the lines that break them, two good readings that differ are refused as
// ambiguous, and the header lines before the data give the columns' names.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "common/c_locale.hpp"
#include "converter/cell.hpp"
#include "converter/converter.hpp"
#include "converter/fields.hpp"
#include "converter/times.hpp"

namespace morvel::converter {

namespace {

constexpr std::size_t SAMPLE_LINES = 1000;  // non-empty lines looked at

struct SampleLine {
    std::string_view text;
    long number;
    std::size_t offset;
};

struct Candidate {
    Separator separator = Separator::none;
    char decimal = '.';
    char thousands = '\0';
};

// The columns that the options give by number: a line is data when their cells read as
// numbers, whatever the others hold. 0 where no option gives one.
struct Keys {
    int time = 0;
    int channel = 0;
    bool any() const { return time > 0 || channel > 0; }
};

// data: a line of the data; text: a line that does not begin with a number (a header line, a
// note); broken: one that begins with a number but is no data line.
enum class Kind { data, empty, text, broken };
struct LineKind {
    Kind kind;
    int fields;
    bool mark_seen;
    int numbers;          // its cells that read as numbers
    bool trailing_empty;  // its last field is empty
    bool leads;           // its first cell that is not empty reads as a number
};

bool reads_as_number(std::string_view cell, const Candidate& candidate) {
    return is_number(cell, candidate.decimal, candidate.thousands);
}

// A cell that a data line may hold in a column it does not convert: empty, or text that does
// not begin as a number does (a note such as "Anfahrt", Excel's "#NV", "NaN", "n/a", "-").
bool is_filler(std::string_view cell) {
    if (cell.empty() || std::none_of(cell.begin(), cell.end(), is_digit)) {
        return true;
    }
    const char c = cell.front();
    return !(is_digit(c) || c == '+' || c == '-' || c == '.' || c == ',');
}

// A line is data when its first cell that is not empty reads as a number, at least two cells
// do (one on a line of one field), and its other cells are fillers; or, where the options give
// columns by number, when their cells read as numbers.
LineKind classify(std::string_view line, const Candidate& candidate, const Keys& keys,
                  std::vector<Field>& fields) {
    std::size_t bad = 0;
    if (!split_line(line, candidate.separator, fields, bad)) {
        return {Kind::text, 0, false, 0, false, false};
    }
    bool any = false;
    bool leads = false;          // its first cell that is not empty reads as a number
    bool numeric_start = false;  // or, at least, is no filler
    bool fillers = true;
    bool mark_seen = false;
    int numbers = 0;
    for (const Field& field : fields) {
        if (field.text.empty()) {
            continue;
        }
        // A time in a form counts as a number; a date alone (before the clock time in a column
        // of its own) is passed over. Only a cell that is no number is looked at for them.
        std::int64_t nanoseconds = 0;
        bool number = reads_as_number(field.text, candidate);
        const char first = field.text.front();
        if (!number && (is_digit(first) || first == '-' || first == '+')) {
            if (is_date(field.text)) {
                continue;
            }
            number = read_time(field.text, nanoseconds) != TimeForm::none;
        }
        leads |= !any && number;
        numeric_start |= !any && (number || !is_filler(field.text));
        any = true;
        if (number) {
            ++numbers;
            mark_seen |= field.text.find(candidate.decimal) != std::string_view::npos;
        } else {
            fillers &= is_filler(field.text);
        }
    }
    if (!any) {
        return {Kind::empty, 0, false, 0, false, false};
    }
    const auto count = static_cast<int>(fields.size());
    bool data = leads && fillers && (numbers >= 2 || count == 1);
    if (keys.any()) {
        const auto reads = [&](int column) {
            return column == 0 ||
                   (column <= count &&
                    reads_as_number(fields[static_cast<std::size_t>(column - 1)].text, candidate));
        };
        // The other cells: numbers, fillers, or dates and clock times ("12.03.2024",
        // "10:15:00,000"), which hold no separator of another reading.
        const auto date_like = [](std::string_view cell) {
            return std::all_of(cell.begin(), cell.end(), [](char c) {
                return is_digit(c) ||
                       std::string_view("./-:TZ+, ").find(c) != std::string_view::npos;
            });
        };
        data = reads(keys.time) && reads(keys.channel) &&
               std::all_of(fields.begin(), fields.end(), [&](const Field& field) {
                   return is_filler(field.text) || reads_as_number(field.text, candidate) ||
                          date_like(field.text);
               });
    }
    return {
        data ? Kind::data : numeric_start ? Kind::broken : Kind::text, count, mark_seen, numbers,
        fields.back().text.empty() && !fields.back().quoted,           leads};
}

struct ScoredReading {
    Candidate candidate;
    Keys keys;  // the columns that decided which lines are data, if the options gave them
    bool found = false;
    std::size_t start = 0;  // index of the first data line in the sample
    int columns = 0;
    bool trailing = false;  // every data line ends with a separator
    std::size_t data_lines = 0;
    std::size_t failures = 0;         // lines after the start that break the data
    std::size_t first_failure = 0;    // index of the first of them
    std::size_t failing_numbers = 0;  // cells that read as numbers on those lines
    bool mark_seen = false;
};

// The thousands mark of the candidate, when the options do not give it: the other mark than
// its decimal one, or an apostrophe, where a cell of the sample shows it unambiguously: in
// groups of three before the decimal mark ("25.018,3", "1,234.5", "1'234.5").
char thousands_seen(const std::vector<SampleLine>& sample, const Candidate& candidate) {
    std::vector<Field> fields;
    for (const char mark : {candidate.decimal == ',' ? '.' : ',', '\''}) {
        for (const SampleLine& line : sample) {
            // Only a line with both marks (or an apostrophe) can show it.
            std::size_t bad = 0;
            if (line.text.find(mark) == std::string_view::npos ||
                (mark != '\'' && line.text.find(candidate.decimal) == std::string_view::npos) ||
                !split_line(line.text, candidate.separator, fields, bad)) {
                continue;
            }
            for (const Field& field : fields) {
                const std::string_view cell = field.text;
                const std::size_t at = cell.find(mark);
                if (at != std::string_view::npos &&
                    (mark == '\'' || cell.find(candidate.decimal, at) != std::string_view::npos) &&
                    !is_number(cell, candidate.decimal) &&
                    is_number(cell, candidate.decimal, mark)) {
                    return mark;
                }
            }
        }
    }
    return '\0';
}

// The sample's lines from `first` on; with `fixed`, the data begin at `first`. Text lines
// after the start (a note, a header repeated before a segment) do not break the reading: the
// conversion deals with them.
ScoredReading read_sample(const std::vector<SampleLine>& sample, const Candidate& candidate,
                          const Keys& keys, bool separator_given, std::size_t first, bool fixed) {
    ScoredReading reading{candidate, keys};
    std::vector<Field> fields;
    std::vector<LineKind> kinds;
    kinds.reserve(sample.size());
    for (const SampleLine& line : sample) {
        LineKind kind = classify(line.text, candidate, keys, fields);
        // A separator must separate something, unless the option names it.
        if (kind.kind == Kind::data && candidate.separator != Separator::none && kind.fields < 2 &&
            !separator_given) {
            kind.kind = Kind::broken;
        }
        kinds.push_back(kind);
    }
    // The header is the lines before the first data line: a line of numbers is never a header
    // line, so a later line with other fields is a fault in the data, not the end of the header.
    std::size_t i = first;
    while (i < kinds.size() && kinds[i].kind != Kind::data) {
        ++i;
    }
    if (i == kinds.size()) {
        // No data line: the first line that begins with a number stands for the data (with no
        // data line, below any reading that has one), so that its cell that is not a number
        // is named.
        i = first;
        while (i < kinds.size() && !(kinds[i].kind == Kind::broken && kinds[i].leads &&
                                     (kinds[i].fields >= 2 || separator_given))) {
            ++i;
        }
        if (i == kinds.size()) {
            return reading;
        }
    }
    reading.found = true;
    reading.columns = kinds[i].fields;
    reading.start = fixed ? first : i;
    reading.trailing = candidate.separator != Separator::blanks &&
                       candidate.separator != Separator::none && reading.columns >= 2;
    for (std::size_t j = reading.start; j < kinds.size(); ++j) {
        if (kinds[j].kind == Kind::empty || (kinds[j].kind == Kind::text && !fixed)) {
            continue;
        }
        if (kinds[j].kind == Kind::data && kinds[j].fields == reading.columns) {
            ++reading.data_lines;
            reading.mark_seen |= kinds[j].mark_seen;
            reading.trailing &= kinds[j].trailing_empty;
        } else {
            if (reading.failures++ == 0) {
                reading.first_failure = j;
            }
            reading.failing_numbers += static_cast<std::size_t>(kinds[j].numbers);
        }
    }
    reading.trailing &= reading.data_lines > 0;
    return reading;
}

std::string reading_name(const ScoredReading& reading) {
    std::string name =
        std::to_string(reading.columns) + (reading.columns == 1 ? " column" : " columns");
    if (reading.candidate.separator != Separator::none) {
        name += " separated by " + std::string(separator_name(reading.candidate.separator));
    }
    if (reading.mark_seen) {
        name += reading.candidate.decimal == ',' ? " with decimal commas" : " with decimal points";
    }
    return name;
}

std::string reading_options(const ScoredReading& reading, bool separators_differ,
                            bool marks_differ) {
    std::string options;
    if (separators_differ) {
        options = "--separator " + std::string(separator_word(reading.candidate.separator));
    }
    if (marks_differ) {
        if (!options.empty()) {
            options += ' ';
        }
        options += "--decimal ";
        options += reading.candidate.decimal == ',' ? "comma" : "point";
    }
    return options;
}

// Fails when the line that breaks `reading` has a cell with the other decimal mark while a
// cell before it, or on it, has the reading's mark: which of the two the file uses is the
// user's to say.
void refuse_mixed_marks(const std::vector<SampleLine>& sample, const ScoredReading& reading) {
    if (reading.failures == 0) {
        return;
    }
    const char mark = reading.candidate.decimal;
    const char other = mark == '.' ? ',' : '.';
    const SampleLine& broken = sample[reading.first_failure];
    std::vector<Field> fields;
    std::size_t bad = 0;
    if (!split_line(broken.text, reading.candidate.separator, fields, bad)) {
        return;
    }
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const Field& field) {
        return !field.text.empty() && !reads_as_number(field.text, reading.candidate);
    });
    if (found == fields.end() || found->text.find(other) == std::string_view::npos ||
        !is_number(found->text, other)) {
        return;
    }
    const Field misfit = *found;
    const auto with_mark = [&](const Field& field) {
        return field.text.find(mark) != std::string_view::npos &&
               reads_as_number(field.text, reading.candidate);
    };
    for (std::size_t i = reading.start; i <= reading.first_failure; ++i) {
        if (!split_line(sample[i].text, reading.candidate.separator, fields, bad)) {
            continue;
        }
        const auto fitting = std::find_if(fields.begin(), fields.end(), with_mark);
        if (fitting == fields.end()) {
            continue;
        }
        const auto name = [](char c) { return c == '.' ? "a point" : "a comma"; };
        fail(std::string("its decimal mark is mixed: ") + name(other) + " in " +
             place(broken.number, column_of(broken.text, misfit.offset)) + " (" +
             quoted_text(misfit.text) + "), " + name(mark) + " in " +
             place(sample[i].number, column_of(sample[i].text, fitting->offset)) + " (" +
             quoted_text(fitting->text) +
             "). Say which mark the file uses with --decimal comma or --decimal point, and "
             "correct the cells with the other" +
             (is_number(misfit.text, mark, other)
                  ? std::string("; or, if the ") + (other == '.' ? "point" : "comma") +
                        " separates thousands, give --thousands " +
                        (other == '.' ? "point" : "comma")
                  : std::string()));
    }
}

Keys option_keys(const Settings& settings) {
    Keys keys;
    if (settings.time && settings.time->number > 0) {
        keys.time = settings.time->number;
    }
    if (settings.channel && settings.channel->number > 0) {
        keys.channel = settings.channel->number;
    }
    return keys;
}

// Whether two readings without a break give the same cells: with either decimal mark where
// none is seen, and with tabs or blanks where the tabs alone separate them (a tab at the end
// of each line leaves one empty field more).
bool same_reading(const ScoredReading& kept, const ScoredReading& reading) {
    if (kept.candidate.separator == reading.candidate.separator) {
        return !kept.mark_seen && !reading.mark_seen;
    }
    return kept.candidate.separator == Separator::tab &&
           reading.candidate.separator == Separator::blanks &&
           kept.candidate.decimal == reading.candidate.decimal &&
           kept.columns - (kept.trailing ? 1 : 0) == reading.columns;
}

[[noreturn]] void refuse_ambiguity(const std::vector<ScoredReading>& distinct) {
    bool separators_differ = false;
    bool marks_differ = false;
    for (const ScoredReading& reading : distinct) {
        separators_differ |= reading.candidate.separator != distinct[0].candidate.separator;
        marks_differ |= reading.candidate.decimal != distinct[0].candidate.decimal;
    }
    std::string message = "its lines read as numbers in more than one way: ";
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        message += (i == 0 ? "" : "; or ") + reading_name(distinct[i]) + " (" +
                   reading_options(distinct[i], separators_differ, marks_differ) + ")";
    }
    fail(message + ". Say which with the option in brackets");
}

// The reading of the sample with each separator and decimal mark the options leave open.
std::vector<ScoredReading> read_candidates(const std::vector<SampleLine>& sample, std::size_t first,
                                           const Settings& settings, const Keys& keys) {
    std::vector<ScoredReading> readings;
    for (const Separator separator : {Separator::comma, Separator::semicolon, Separator::tab,
                                      Separator::pipe, Separator::blanks, Separator::none}) {
        for (const char decimal : {'.', ','}) {
            if ((settings.separator && *settings.separator != separator) ||
                (settings.decimal && *settings.decimal != decimal) ||
                (settings.thousands && *settings.thousands == decimal)) {
                continue;
            }
            Candidate candidate{separator, decimal};
            candidate.thousands =
                settings.thousands ? *settings.thousands : thousands_seen(sample, candidate);
            readings.push_back(read_sample(sample, candidate, keys, settings.separator.has_value(),
                                           first, settings.header_lines.has_value()));
        }
    }
    return readings;
}

// Each separator and decimal mark the options leave open is tried on the sample: the reading
// without a line that breaks it and with the most data lines is taken; two such readings that
// give other cells are refused, naming the options that settle it. Without one, the reading
// with the most data lines is taken, whose break the conversion names.
ScoredReading choose_reading(const std::vector<SampleLine>& sample, std::size_t first,
                             const Settings& settings) {
    // The columns the options give by number decide which lines are data only where no line
    // is by the cells alone (a logger's date and clock time beside --rate --channel 3).
    std::vector<ScoredReading> readings = read_candidates(sample, first, settings, Keys{});
    if (std::none_of(readings.begin(), readings.end(),
                     [](const ScoredReading& reading) { return reading.found; }) &&
        option_keys(settings).any()) {
        readings = read_candidates(sample, first, settings, option_keys(settings));
    }

    // The readings without a line that breaks them, with the most data lines.
    std::vector<ScoredReading> best;
    std::size_t most = 0;
    for (const ScoredReading& reading : readings) {
        if (reading.found && reading.failures == 0) {
            if (reading.data_lines > most) {
                best.clear();
                most = reading.data_lines;
            }
            if (reading.data_lines == most) {
                best.push_back(reading);
            }
        }
    }
    std::vector<ScoredReading> distinct;
    for (const ScoredReading& reading : best) {
        if (std::none_of(distinct.begin(), distinct.end(),
                         [&](const ScoredReading& kept) { return same_reading(kept, reading); })) {
            distinct.push_back(reading);
        }
    }
    if (distinct.size() > 1) {
        refuse_ambiguity(distinct);
    }
    if (!distinct.empty()) {
        return distinct.front();
    }
    // No reading without a break: the one with the most data lines (then with the most
    // numbers on the lines that break it), whose break the conversion then names with its
    // place.
    ScoredReading chosen;
    for (const ScoredReading& reading : readings) {
        if (reading.found && (!chosen.found || reading.data_lines > chosen.data_lines ||
                              (reading.data_lines == chosen.data_lines &&
                               reading.failing_numbers > chosen.failing_numbers))) {
            chosen = reading;
        }
    }
    if (chosen.found && !settings.decimal) {
        refuse_mixed_marks(sample, chosen);
    }
    if (!chosen.found) {
        std::string what = "no line of it reads as numbers";
        if (settings.separator) {
            what += " separated by " + std::string(separator_name(*settings.separator));
        }
        if (settings.decimal) {
            what += *settings.decimal == ',' ? " with decimal commas" : " with decimal points";
        }
        fail(what + " (line " + std::to_string(sample.front().number) + " begins " +
             quoted_text(sample.front().text) + ")");
    }
    return chosen;
}

// The header lines with as many fields as the data (one less where each data line ends with
// a separator; more on the line just before the data), nearest to the data first; the names from
// the nearest whose cells are all distinct words, else from the nearest.
void find_names(const std::vector<SampleLine>& sample, std::size_t start, Layout& layout) {
    std::vector<Field> fields;
    const auto shown = static_cast<std::size_t>(layout.shown_columns());
    for (std::size_t i = start; i-- > 0;) {
        std::size_t bad = 0;
        // The line just before the data may name a column more (LabVIEW's "Comment").
        const bool nearest = i + 1 == start;
        if (!split_line(sample[i].text, layout.separator, fields, bad) ||
            (static_cast<int>(fields.size()) != layout.columns && fields.size() != shown &&
             !(nearest && fields.size() > shown))) {
            continue;
        }
        std::vector<std::string> names;
        for (const Field& field : fields) {
            names.push_back(unquoted(field));
        }
        names.resize(static_cast<std::size_t>(layout.columns));
        layout.named_lines.emplace_back(sample[i].number, std::move(names));
    }
    for (const auto& [number, names] : layout.named_lines) {
        std::vector<std::string> sorted(names.begin(), names.begin() + static_cast<long>(shown));
        std::sort(sorted.begin(), sorted.end());
        const bool distinct_words =
            std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() &&
            std::none_of(sorted.begin(), sorted.end(), [&](const std::string& name) {
                return name.empty() || is_number(name, layout.decimal, layout.thousands);
            });
        if (distinct_words) {
            layout.names_line = number;
            layout.names = names;
            return;
        }
    }
    if (!layout.named_lines.empty()) {
        layout.names_line = layout.named_lines.front().first;
        layout.names = layout.named_lines.front().second;
    }
}

// Which columns hold numbers on the data lines of the sample, and whether the first counts
// the rows (0, 1, 2, ... or 1, 2, 3, ..., on two lines at least).
void find_column_kinds(const std::vector<SampleLine>& sample, std::size_t start,
                       const Candidate& candidate, Layout& layout) {
    layout.numeric.assign(static_cast<std::size_t>(layout.columns), false);
    layout.time_forms.assign(static_cast<std::size_t>(layout.columns), TimeForm::none);
    std::vector<Field> fields;
    long count = -1;  // the row count column 1 holds on the last data line, -2 once broken
    long rows = 0;
    for (std::size_t i = start; i < sample.size(); ++i) {
        std::size_t bad = 0;
        if (!split_line(sample[i].text, candidate.separator, fields, bad) ||
            static_cast<int>(fields.size()) != layout.columns) {
            continue;
        }
        for (std::size_t k = 0; k < fields.size(); ++k) {
            std::int64_t nanoseconds = 0;
            if (layout.numeric[k]) {
                continue;
            }
            if (reads_as_number(fields[k].text, candidate)) {
                layout.numeric[k] = true;
            } else if (layout.time_forms[k] == TimeForm::none) {
                layout.time_forms[k] = read_time(fields[k].text, nanoseconds);
            }
        }
        const std::string_view cell = fields[0].text;
        long value = -1;
        const bool whole =
            is_ascii_digits(cell) && cell.size() < 10 &&
            std::from_chars(cell.data(), cell.data() + cell.size(), value).ec == std::errc{};
        if (count != -2) {
            count = whole && (count == -1 ? value <= 1 : value == count + 1) ? value : -2;
            ++rows;
        }
    }
    layout.first_counts_rows = count >= 0 && rows >= 2;
}

}  // namespace

Layout detect(std::string_view text, const Settings& settings) {
    Layout layout;
    // Line ends, from the first line.
    const std::size_t first_end = text.find_first_of("\r\n");
    if (first_end == std::string_view::npos) {
        layout.line_end = LineEnd::none;
    } else if (text[first_end] == '\n') {
        layout.line_end = LineEnd::lf;
    } else {
        layout.line_end = first_end + 1 < text.size() && text[first_end + 1] == '\n' ? LineEnd::crlf
                                                                                     : LineEnd::cr;
    }

    // The first lines that hold more than blanks; the header lines that --header names come
    // first and do not count.
    std::vector<SampleLine> sample;
    std::size_t first = 0;  // the first line after them
    const long header_lines = settings.header_lines.value_or(0);
    Lines lines(text);
    std::string_view line;
    while (sample.size() - first < SAMPLE_LINES && lines.next(line)) {
        if (std::any_of(line.begin(), line.end(), [](char c) { return !is_blank(c); })) {
            sample.push_back({line, lines.number(), lines.start()});
            if (lines.number() <= header_lines) {
                first = sample.size();
            }
        }
    }
    if (sample.size() == first) {
        fail(settings.header_lines
                 ? "it holds no text after its " + std::to_string(header_lines) + " header lines"
                 : "it holds no text, only blanks and empty lines");
    }

    const ScoredReading chosen = choose_reading(sample, first, settings);
    layout.separator = chosen.candidate.separator;
    layout.decimal = chosen.candidate.decimal;
    layout.thousands = chosen.candidate.thousands;
    layout.thousands_seen = !settings.thousands && layout.thousands != '\0';
    layout.decimal_seen = chosen.mark_seen;
    layout.columns = chosen.columns;
    layout.trailing_separator = chosen.trailing;

    // A line just before the data with their fields that begins with a number is a row of
    // them whose other cells do not read ("0;#NV"): the data begin there, so that the
    // conversion names it rather than lose it as a header line.
    std::size_t start = chosen.start;
    std::vector<Field> fields;
    while (!settings.header_lines && start > first) {
        const LineKind kind =
            classify(sample[start - 1].text, chosen.candidate, chosen.keys, fields);
        if (kind.kind != Kind::broken || kind.fields != layout.columns) {
            break;
        }
        --start;
    }
    layout.data_offset = sample[start].offset;
    layout.first_data_line = sample[start].number;
    if (start > 0) {
        layout.last_header_line = std::string(trimmed(sample[start - 1].text));
    }
    find_names(sample, start, layout);
    find_column_kinds(sample, start, chosen.candidate, layout);
    return layout;
}

}  // namespace morvel::converter
