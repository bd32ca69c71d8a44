#include "front/advice.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "analysis/stores.hpp"
#include "common/c_locale.hpp"
#include "converter/converter.hpp"
#include "converter/decoding.hpp"
#include "number/number_text.hpp"
#include "os/os.hpp"
#include "reader/read_stop.hpp"

namespace morvel {

namespace {

// What to do about a number that is malformed or cut short ("1.5e+", a lone "-").
constexpr std::string_view MALFORMED_ADVICE =
    "The number there is malformed or cut short; correct it, or if the file was cut short in "
    "copying, copy it again.";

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

constexpr bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t';
}

// A control byte that text does not hold: below a blank but not whitespace, or DEL.
constexpr bool is_control(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && !is_space(c)) || byte == 0x7F;
}

// Text that a number could begin: a digit or a point, after a sign perhaps.
bool begins_number(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    return i < text.size() && (is_digit(text[i]) || text[i] == '.');
}

bool starts_with_no_case(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c =
            text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

// nan or inf, with a sign perhaps, or the forms some C libraries print (1.#INF, 1.#QNAN).
bool is_not_finite(std::string_view text) {
    const std::string_view unsigned_text =
        !text.empty() && (text[0] == '+' || text[0] == '-') ? text.substr(1) : text;
    return starts_with_no_case(unsigned_text, "nan") || starts_with_no_case(unsigned_text, "inf") ||
           text.find("#INF") != text.npos || text.find("#IND") != text.npos ||
           text.find("#QNAN") != text.npos || text.find("#SNAN") != text.npos;
}

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// UTF-16: its byte order mark, or NULs in one of each two bytes, as to_pairs judges it.
bool is_utf16(std::string_view head) {
    return head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ||
           converter::utf16_without_mark(head) != converter::Utf16Guess::none;
}

// Bytes that no text holds: a NUL, or control bytes in more than one of eight.
bool looks_binary(std::string_view bytes) {
    bytes = bytes.substr(0, 1024);
    const auto controls = std::count_if(bytes.begin(), bytes.end(), is_control);
    return bytes.find('\0') != bytes.npos || static_cast<std::size_t>(controls) * 8 > bytes.size();
}

// The line of `head` that holds byte `offset`, without its line feed.
std::string_view line_around(std::string_view head, std::size_t offset) {
    const std::size_t before = head.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t start = before == head.npos || offset == 0 ? 0 : before + 1;
    const std::size_t end = std::min(head.find('\n', offset), head.size());
    return head.substr(start, end - start);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The first line from `from` on whose first character begins a number.
std::optional<std::string_view> first_line_of_numbers(std::string_view head, std::size_t from) {
    while (from < head.size()) {
        const std::size_t end = std::min(head.find('\n', from), head.size());
        const std::string_view line = trimmed(head.substr(from, end - from));
        if (begins_number(line)) {
            return line;
        }
        from = end + 1;
    }
    return std::nullopt;
}

// The separator, decimal mark and columns of a line of numbers.
void read_form(std::string_view line, ExportForm& form) {
    line = trimmed(line);
    bool comma_between_digits = false;
    bool comma_by_blank = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ',') {
            comma_between_digits =
                comma_between_digits ||
                (i > 0 && i + 1 < line.size() && is_digit(line[i - 1]) && is_digit(line[i + 1]));
            comma_by_blank = comma_by_blank || (i > 0 && is_blank(line[i - 1])) ||
                             (i + 1 < line.size() && is_blank(line[i + 1]));
        }
    }
    const bool inner_blank = std::any_of(line.begin(), line.end(), is_blank);
    if (line.find(';') != line.npos) {
        form.separator = ';';
        form.decimal_comma = comma_between_digits;
    } else if (line.find(',') != line.npos) {
        form.decimal_comma = inner_blank && comma_between_digits && !comma_by_blank;
        form.separator = form.decimal_comma ? ' ' : ',';
    }
    int columns = 0;
    if (form.separator == ' ') {
        bool in_field = false;
        for (const char c : line) {
            columns += !is_space(c) && !in_field ? 1 : 0;
            in_field = !is_space(c);
        }
    } else {
        columns = 1 + static_cast<int>(std::count(line.begin(), line.end(), form.separator));
    }
    form.columns = columns;
}

// "a, b and c".
std::string listed(const std::vector<std::string_view>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += i + 1 == items.size() ? " and " : ", ";
        }
        text += items[i];
    }
    return text;
}

// `name` as a command line of any of the usual shells takes it as one argument.
std::string quoted_for_command(std::string_view name) {
    const char quote = name.find('"') == name.npos ? '"' : '\'';
    std::string text;
    text.reserve(name.size() + 2);
    text += quote;
    text += name;
    text += quote;
    return text;
}

}  // namespace

std::string tool_command(std::string_view tool) {
    const std::string path = os::program_beside(tool);
    return path.empty() ? std::string(tool) : quoted_for_command(path);
}

namespace {

// Where the converter writes its pairs: beside nothing of the user's that has that name.
std::string converted_name(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::string_view file = slash == name.npos ? name : name.substr(slash + 1);
    return file == "pairs.txt" ? "pairs-2.txt" : "pairs.txt";
}

// "convert it with: to_pairs ... NAME OUT, then give morvel OUT".
std::string convert_with(std::string_view name, std::string_view options) {
    const std::string out = converted_name(name);
    std::string text = "convert it with: ";
    text += tool_command(CONVERTER);
    text += ' ';
    if (!options.empty()) {
        text += options;
        text += ' ';
    }
    return text + quoted_for_command(name) + " " + out + ", then give morvel " + out;
}

// The options that take one channel of a file of `columns` columns, and what they mean.
std::string channel_options(int columns) {
    return columns > 2 ? "--channel 2" : "";
}

std::string columns_note(int columns) {
    if (columns <= 2) {
        return "";
    }
    return " It has " + std::to_string(columns) +
           " columns: --channel takes the acceleration from the column it names (2 above), "
           "--time the time (1 unless told).";
}

// The columns to_pairs would take from the whole lines of `head`, as its report names them, or
// nothing when it would not convert them as they are.
std::optional<std::string> converter_columns(std::string_view head) {
    const std::size_t end = head.rfind('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    try {
        const converter::Judgement judgement =
            converter::judge(head.substr(0, end + 1), converter::Settings{});
        if (judgement.layout.shown_columns() <= 2 && judgement.plan.time_column == 1 &&
            judgement.plan.channel_column == 2) {
            return std::string();
        }
        return " to_pairs takes " + converter::columns_taken(judgement.layout, judgement.plan) +
               "; --time and --channel choose others.";
    } catch (const converter::Failure&) {
        return std::nullopt;
    }
}

// Judges the place where reading stopped: `head` is the start of the input (ReadReport::head),
// `offset` and `text` the place and its first bytes (ReadStop), `records` those read before.
StopJudgement judge_stop(std::string_view head, std::uint64_t offset, std::string_view text,
                         std::int64_t records) {
    StopJudgement judgement{StopKind::word, {}};
    ExportForm& form = judgement.form;
    const bool in_head = offset < head.size();
    const auto at = static_cast<std::size_t>(in_head ? offset : head.size());
    const char first = !text.empty() ? text[0] : in_head ? head[at] : '\0';
    const std::string_view line = in_head ? line_around(head, at) : std::string_view();
    const std::size_t line_start =
        in_head ? static_cast<std::size_t>(line.data() - head.data()) : 0;
    const bool at_line_start =
        in_head && std::all_of(head.begin() + static_cast<std::ptrdiff_t>(line_start),
                               head.begin() + static_cast<std::ptrdiff_t>(at), is_space);

    form.byte_order_mark = head.starts_with(UTF8_BYTE_ORDER_MARK);
    if (const std::optional<std::string_view> numbers = first_line_of_numbers(head, line_start)) {
        read_form(*numbers, form);
    }

    if (is_utf16(head)) {
        judgement.kind = StopKind::utf16;
    } else if (form.byte_order_mark && offset == 0) {
        judgement.kind = StopKind::export_format;
        const std::string_view after = head.substr(UTF8_BYTE_ORDER_MARK.size());
        form.header = !after.empty() && !is_space(after[0]) && !begins_number(after);
    } else if (is_control(first) || looks_binary(head) || (!in_head && looks_binary(text))) {
        judgement.kind = StopKind::not_text;
    } else if (is_not_finite(text)) {
        judgement.kind = StopKind::not_finite;
    } else if (first == ',' || first == ';') {
        judgement.kind = StopKind::export_format;
        if (in_head) {
            form = ExportForm{form.byte_order_mark};
            read_form(line, form);
        } else {
            read_form(text, form);
            form.separator = first == ';' ? ';' : form.separator;
        }
    } else if (at_line_start && records == 0 && !begins_number(text)) {
        judgement.kind = StopKind::export_format;
        form.header = true;
    } else if (in_head && at > 0 && (is_digit(head[at - 1]) || head[at - 1] == '.') &&
               !begins_number(text)) {
        judgement.kind = StopKind::glued_unit;
    } else if (at_line_start && !begins_number(text)) {
        judgement.kind = StopKind::text_line;
    } else if (begins_number(text) || first == '+' || first == '-') {
        judgement.kind = StopKind::malformed;
    }
    return judgement;
}

// The sentence that says what to do about the place where reading of `name` stopped.
std::string stop_advice(std::string_view name, std::string_view head, std::uint64_t offset,
                        std::string_view text, std::int64_t records) {
    const StopJudgement judgement = judge_stop(head, offset, text, records);
    const ExportForm& form = judgement.form;  // its columns count only for the export forms
    switch (judgement.kind) {
        case StopKind::utf16:
            return "It is UTF-16 text, as Notepad's \"Unicode\" and PowerShell's > write it; " +
                   convert_with(name, "") + " (or save it as UTF-8 text).";
        case StopKind::export_format: {
            std::vector<std::string_view> traits;
            if (form.byte_order_mark) {
                traits.push_back("a UTF-8 byte order mark");
            }
            if (form.header) {
                traits.push_back("a header line");
            }
            if (form.separator == ',') {
                traits.push_back("commas between columns");
            } else if (form.separator == ';') {
                traits.push_back("semicolons between columns");
            }
            if (form.decimal_comma) {
                traits.push_back("decimal commas");
            }
            // The columns as to_pairs judges them, where it would convert the first lines.
            if (const std::optional<std::string> columns = converter_columns(head)) {
                return "It looks like an export with " + listed(traits) +
                       ", as spreadsheets and acquisition programs write them; " +
                       convert_with(name, "") + "." + *columns;
            }
            return "It looks like an export with " + listed(traits) +
                   ", as spreadsheets and acquisition programs write them; " +
                   convert_with(name, channel_options(form.columns)) + "." +
                   columns_note(form.columns);
        }
        case StopKind::not_text:
            return "It is not text: it holds bytes that no text file holds (a NUL or other "
                   "control bytes); export the recording as text, a time and an acceleration "
                   "on each line.";
        case StopKind::not_finite:
            return "morvel takes only finite decimal numbers; remove the records with nan or "
                   "inf, or put numbers in their place.";
        case StopKind::glued_unit: {
            // The whole item, from the start of the number the text is glued to.
            const auto at = static_cast<std::size_t>(offset);
            std::size_t start = at;
            while (start > 0 && !is_space(head[start - 1])) {
                --start;
            }
            std::size_t end = at;
            while (end < head.size() && !is_space(head[end]) && end - start < STOP_TEXT_LENGTH) {
                ++end;
            }
            return "A unit or other text is glued to the number before it (\"" +
                   printable(head.substr(start, end - start)) +
                   "\"); remove it, so that only numbers remain: times in s, accelerations "
                   "in G.";
        }
        case StopKind::text_line:
            return "A line of text stands among the numbers; delete it, as morvel reads numbers "
                   "only (it has no header or comment lines).";
        case StopKind::word:
            return "Text stands among the numbers there; delete it, as morvel reads numbers "
                   "only, a time and an acceleration a record.";
        case StopKind::malformed:
            return std::string(MALFORMED_ADVICE);
    }
    return {};
}

// The sentence after "NAME holds no numbers", from the start of the input.
std::string no_numbers_advice(const ReadReport& read) {
    if (read.head.empty() && read.pipe) {
        return "It is a pipe with nothing written to it yet (morvel does not wait for a "
               "writer): start the program that writes it first, or give morvel the file that "
               "program saves.";
    }
    return read.head.empty()
               ? "It is empty: check that it is the file meant, and that it was saved."
               : "It holds only blanks and line ends: check that it is the file meant.";
}

// Where a text begins: its line and column, or the byte from the start should the file not
// give its bytes again for the line.
std::string place_text(const std::optional<TextPosition>& position, std::uint64_t offset) {
    return position ? "line " + std::to_string(position->line) + ", column " +
                          std::to_string(position->column)
                    : "byte " + std::to_string(offset + 1);
}

}  // namespace

std::optional<std::string> counted_as_zero_notice(const ReadReport& read, std::string_view name) {
    if (!read.stop.counted_as_zero) {
        return std::nullopt;
    }
    const CountedAsZero& counted = *read.stop.counted_as_zero;
    return "the acceleration at " + place_text(read.counted_as_zero_position, counted.offset) +
           " of " + std::string(name) + ", \"" + printable(counted.text) +
           "\", is not a number; it counted as 0.0 G and reading went on, so the figures "
           "include that 0.0. " +
           std::string(MALFORMED_ADVICE);
}

std::optional<std::string> read_end_notice(const ReadReport& read, std::string_view name,
                                           std::int64_t records) {
    const std::string the_name(name);
    switch (read.stop.reason) {
        case ReadEnd::not_a_number: {
            const std::string place = place_text(read.stop_position, read.stop.offset);
            const std::string count =
                records == 1 ? "1 record was read" : std::to_string(records) + " records were read";
            return "reading of " + the_name + " stopped at " + place + ", where \"" +
                   printable(read.stop.text) + "\" is not a number; " + count + ". " +
                   stop_advice(name, read.head, read.stop.offset, read.stop.text, records);
        }
        case ReadEnd::lone_time:
            return "the last record of " + the_name +
                   " has a time but no acceleration; it counts as 0.0 G. If the file was cut "
                   "short, copy it again; otherwise give that time its acceleration or delete it.";
        case ReadEnd::input_end:
            if (records == 0) {
                return the_name + " holds no numbers. " + no_numbers_advice(read);
            }
            return std::nullopt;
        case ReadEnd::capacity:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string whole_recording_advice(std::string_view name) {
    return "For the whole recording, run: " + tool_command("peak_law") + " --density whole.out " +
           quoted_for_command(name) +
           " (it reads any length, and whole.out is in morvel.out's form); or analyse the file "
           "in parts of at most " +
           std::to_string(MAX_SAMPLES) + " records and " + std::to_string(MAX_PEAKS) + " peaks.";
}

namespace {

// sigma as a notice gives it: in six digits, or as many more as tell `value` from `other`.
std::string sigma_digits(double value, double other) {
    for (const char* format : {"%.6g", "%.9g", "%.12g", "%.15g"}) {
        if (printed(format, value) != printed(format, other)) {
            return printed(format, value);
        }
    }
    return printed("%.17g", value);
}

// "WHAT would be A (not B)", or nothing where they are alike.
std::string differing(std::string_view what, const std::string& measured,
                      const std::string& printed_text) {
    if (measured == printed_text) {
        return {};
    }
    return std::string(what) + " would be " + std::string(trimmed(measured)) + " (not " +
           std::string(trimmed(printed_text)) + ")";
}

}  // namespace

std::string lost_sigma_notice(std::string_view name, const SigmaDoubt& doubt) {
    if (doubt.constant) {
        return "every sample of " + std::string(name) +
               " is the same: a constant signal has a sigma of 0, and the Standard Deviation of " +
               printed("%.6g", doubt.running) +
               " G that the running sums give, and the figures measured in it, are rounding.";
    }
    // The report's figures, other than sigma itself, that would print otherwise.
    std::vector<std::string> others;
    const SigmaFigures& in = doubt.measured;
    const SigmaFigures& out = doubt.printed;
    if (std::string highest = differing("the Highest Sigma", in.highest_sigma, out.highest_sigma);
        !highest.empty()) {
        others.push_back(highest);
    }
    for (std::size_t h = 0; h < in.above.size(); ++h) {
        if (std::string count =
                differing("the number of peaks > " + std::to_string(REPORTED_HEIGHTS[h]) + " sigma",
                          std::to_string(in.above[h]), std::to_string(out.above[h]));
            !count.empty()) {
            others.push_back(count);
        }
    }
    const auto bins = static_cast<std::size_t>(std::inner_product(
        in.bins.begin(), in.bins.end(), out.bins.begin(), 0, std::plus<>(), std::not_equal_to<>()));
    if (bins > 0) {
        others.push_back(std::to_string(bins) + (bins == 1
                                                     ? " density of morvel.out would differ"
                                                     : " densities of morvel.out would differ"));
    }
    std::string measured;
    for (std::size_t i = 0; i < others.size(); ++i) {
        measured += (i == 0 ? "; in it " : i + 1 == others.size() ? " and " : ", ") + others[i];
    }
    return "the mean of " + std::string(name) + ", " + printed("%.6g", doubt.mean) +
           " G, is so much larger than its signal that the running sums lost sigma's digits: "
           "they give the Standard Deviation of " +
           sigma_digits(doubt.running, doubt.deviations) +
           " G that the report, its counts and morvel.out measure in, but the deviations of the "
           "samples from the mean give " +
           sigma_digits(doubt.deviations, doubt.running) + " G" + measured +
           ". Subtract the mean from the accelerations and run morvel again, or run: " +
           tool_command("peak_law") + " --density whole.out " + quoted_for_command(name) +
           " (it measures with the deviations' sigma).";
}

std::string odd_line_notice(std::string_view name, const OddLine& odd) {
    std::string text = "line " + std::to_string(odd.line) + " of " + std::string(name) + " holds " +
                       std::to_string(odd.numbers) + (odd.numbers == 1 ? " number" : " numbers") +
                       "; morvel takes the numbers two at a time, a time and then an "
                       "acceleration, across line ends, so the pairs after it are not the "
                       "lines of the file. ";
    if (odd.numbers == 1) {
        return text + "If the file holds accelerations alone, one a line, " +
               convert_with(name, "--rate HZ --channel 1") +
               " (HZ: the sampling rate); otherwise correct that line.";
    }
    const std::string others = odd.numbers == 3   ? "--channel 3"
                               : odd.numbers == 4 ? "--channel 3 or 4"
                                                  : "--channel 3 to " + std::to_string(odd.numbers);
    return text + "If its columns are a time and several channels, " +
           convert_with(name, "--channel 2") + " (" + others +
           " for the others); otherwise correct that line.";
}

std::string blank_in_name_advice(std::string_view name, std::string_view rest) {
    const std::string_view more = trimmed(rest);
    if (more.empty()) {
        return {};
    }
    // The whole line as the name it was meant to be, without a quote that did not close.
    std::string whole(name);
    if (!whole.empty() && (whole[0] == '"' || whole[0] == '\'')) {
        whole.erase(0, 1);
    }
    std::string_view tail = rest;
    while (!tail.empty() && is_space(tail.back())) {
        tail.remove_suffix(1);
    }
    whole += tail;
    return "; the name ended at the blank before \"" + std::string(more) +
           "\". To give a name with blanks, put it in double quotes: " + quoted_for_command(whole);
}

std::string arguments_notice(std::size_t count) {
    return "morvel takes one argument, the input file's name, and was given " +
           std::to_string(count) +
           "; it takes none of them: type the input file's name at the prompt, in double "
           "quotes if it holds blanks (a file dropped onto morvel takes one at a time)";
}

}  // namespace morvel
