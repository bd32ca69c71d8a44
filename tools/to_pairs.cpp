// to_pairs: converts a spreadsheet or acquisition export (delimited text, a header, decimal
// commas, UTF-16...) into the "time acceleration" pairs that morvel reads. OUTPUT appears
// complete or not at all: it is written beside its final name and renamed over it at the end.
//
// Exit status: 0 on success, 3 when converted with a notice (lines skipped), 1 if the input
// cannot be read or converted or the output cannot be written, 2 on bad usage.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/shown_text.hpp"
#include "converter/converter.hpp"
#include "front/command_line.hpp"
#include "front/output_set.hpp"
#include "os/os.hpp"

namespace {

using namespace morvel;
using namespace morvel::converter;

constexpr std::string_view USAGE =
    R"(Usage: to_pairs [OPTION]... INPUT OUTPUT
Convert a spreadsheet or acquisition export (delimited text with columns) into the
"time acceleration" pairs that morvel reads, one pair per line.

It reads UTF-8 (with or without a byte order mark), UTF-16 (as Notepad's "Unicode" and
PowerShell write it) and Windows-1252 (text that is not UTF-8), lines ended by LF, CR LF or
CR (also mixed), columns separated by commas, semicolons, tabs, vertical bars or blanks,
quoted fields, one or more header lines, decimal points or commas and thousands separators
("25.018,3", "1,234.5"). It finds these by itself and says on standard error what it found
and which columns it takes; the options below settle what a file leaves open.

Which lines are data: the header lines are those before the first line of numbers; text,
#NV, NaN or empty cells in the columns not converted do not make a line a header line. A
line among the data that does not read (a note, a cell that is not a number) is refused,
naming it, unless it begins a block that repeats the header (a recording's next segment, as
LabVIEW writes them: the block is skipped) or --skip-text is given. No row is left out
without a word: what was skipped is named, and the exit status is then 3.

Which columns: a leading row index (0, 1, 2... under an empty name, as pandas and R write
it) is never the time; the time is the first column named as a time (time, t, Time (s),
Zeit, temps, tiempo, sec, X_Value...), else the first column of numbers; the acceleration
the first other column of numbers.

Columns (COL is a column number from 1, or a column's name in the header):
  --time COL          the time column
  --channel COL       the acceleration column
  --rate HZ           the times are i / HZ for the rows i = 0, 1, 2..., whatever the
                        time column holds
  --scale FACTOR      multiply each acceleration by FACTOR, e.g. 0.10197162129779283
                        from m/s^2 to G

Reading:
  --separator SEP     comma, semicolon, tab, pipe (|), blank (one or more blanks or tabs)
                        or none (a single column)
  --decimal MARK      point or comma
  --thousands MARK    point, comma, apostrophe or none: the mark between groups of three
                        digits (found by itself only where a cell shows it beside the
                        decimal mark, as "25.018,3")
  --header N          the first N lines are header lines: the data begin after them
                        (by default, at the first line of numbers)
  --skip-text         skip the lines among the data that do not read, and name them

  --help              show this help and exit

Each value is written with the shortest digits that give back its exact double, so morvel
reads from OUTPUT the very numbers of INPUT. OUTPUT is written only when the whole input has
been converted; on any failure it is left as it was (or absent). OUTPUT may not be INPUT.

Exit status: 0 on success, 3 on success with a notice (lines skipped, named on standard
error), 1 if INPUT cannot be read or converted or OUTPUT cannot be written, 2 on bad usage.

Examples:
  to_pairs export.csv pairs.txt
  to_pairs --channel "Accel Z [m/s^2]" --scale 0.10197162129779283 run3.csv run3.txt
  to_pairs --rate 2000 --channel 1 samples.txt pairs.txt
  to_pairs --skip-text logger.csv pairs.txt
)";

struct Arguments {
    Settings settings;
    std::string input;
    std::string output;
};

// The options into `parsed.settings`, by the shared rules of the command line.
void add_options(cli::CommandLine& line, Arguments& parsed) {
    Settings& settings = parsed.settings;
    const auto column = [&settings](std::string_view name) {
        return [&settings, name](std::string_view text) {
            if (text.empty()) {
                throw cli::UsageError{std::string(name) + " needs a column number or name"};
            }
            (name == "--time" ? settings.time : settings.channel) = column_from_text(text);
        };
    };
    line.option("--time", column("--time"));
    line.option("--channel", column("--channel"));
    line.option("--rate", [&settings](std::string_view text) {
        settings.rate = cli::real_value("--rate", text);
        if (!(*settings.rate > 0.0)) {
            throw cli::UsageError{"--rate must be above 0"};
        }
    });
    line.option("--scale", [&settings](std::string_view text) {
        settings.scale = cli::real_value("--scale", text);
    });
    line.option("--separator", [&settings](std::string_view word) {
        settings.separator = separator_from_word(word);
        if (!settings.separator) {
            throw cli::UsageError{
                "--separator must be comma, semicolon, tab, pipe, blank or none, not '" +
                std::string(word) + "'"};
        }
    });
    line.option("--decimal", [&settings](std::string_view word) {
        if (word == "point") {
            settings.decimal = '.';
        } else if (word == "comma") {
            settings.decimal = ',';
        } else {
            throw cli::UsageError{"--decimal must be point or comma, not '" + std::string(word) +
                                  "'"};
        }
    });
    line.option("--thousands", [&settings](std::string_view word) {
        if (word == "point") {
            settings.thousands = '.';
        } else if (word == "comma") {
            settings.thousands = ',';
        } else if (word == "apostrophe") {
            settings.thousands = '\'';
        } else if (word == "none") {
            settings.thousands = '\0';
        } else {
            throw cli::UsageError{"--thousands must be point, comma, apostrophe or none, not '" +
                                  std::string(word) + "'"};
        }
    });
    line.flag("--skip-text", [&settings] { settings.skip_text = true; });
    line.option("--header", [&settings](std::string_view text) {
        long lines = -1;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), lines);
        if (ec != std::errc{} || end != text.data() + text.size() || lines < 0) {
            throw cli::UsageError{"--header needs a number of lines, not '" + std::string(text) +
                                  "'"};
        }
        settings.header_lines = lines;
    });
}

// The two names, and the options that go together.
void check_arguments(const std::vector<std::string>& names, Arguments& parsed) {
    if (names.size() != 2) {
        throw cli::UsageError{names.size() < 2 ? "give the INPUT and the OUTPUT file"
                                               : "unexpected argument '" + names[2] + "'"};
    }
    if (parsed.settings.time && parsed.settings.rate) {
        throw cli::UsageError{"give --time or --rate, not both"};
    }
    const Settings& settings = parsed.settings;
    if (settings.decimal && settings.thousands && *settings.decimal == *settings.thousands) {
        throw cli::UsageError{"--thousands cannot be the decimal mark"};
    }
    parsed.input = names[0];
    parsed.output = names[1];
}

// The shortest text of `value` that reads back as it.
std::string shortest(double value) {
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// The message on a rate whose times i / HZ are beyond the doubles for `rows` rows.
std::optional<std::string> rate_problem(double rate, double rows) {
    if (std::isfinite(rows / rate)) {
        return std::nullopt;
    }
    const std::string text = shortest(rate);
    return "--rate " + text + " gives times i / " + text +
           " beyond the range of double-precision numbers; give the sampling rate in Hz";
}

// What the values of a parsed command line cannot be: names that are empty, a rate whose
// second row would have an infinite time.
std::optional<std::string> value_problem(const Arguments& arguments) {
    if (arguments.input.empty() || arguments.output.empty()) {
        return arguments.input.empty() ? "the INPUT name is empty" : "the OUTPUT name is empty";
    }
    if (arguments.settings.rate) {
        return rate_problem(*arguments.settings.rate, 1.0);
    }
    return std::nullopt;
}

void report(std::string_view text) {
    os::write_standard_error(text);
}

// Each line of `lines` on standard error, after "to_pairs: ".
void report_lines(std::string_view lines) {
    std::string text;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        text += "to_pairs: ";
        text += lines.substr(0, end + 1);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
    report(text);
}

int fail(const std::string& message, const std::string& hint = {}) {
    report("to_pairs: " + message + "\n" + (hint.empty() ? "" : "to_pairs: " + hint + "\n"));
    return 1;
}

// The whole input in memory, when it cannot be mapped (a pipe, a device, a file too large for
// the address space): in a buffer that doubles as it fills, taken from the stores' memory (on
// large pages where the system has them).
struct Input {
    os::ZeroArray memory;
    std::size_t capacity = 0;
    std::size_t size = 0;
    char* bytes() const { return reinterpret_cast<char*>(memory.get()); }
    void reserve(std::size_t bytes_wanted) {
        if (bytes_wanted > SIZE_MAX / 2) {
            throw std::bad_alloc();  // no address space holds it; doubling would wrap
        }
        os::ZeroArray larger = os::allocate_zeroed(bytes_wanted / sizeof(double) + 1);
        if (size > 0) {
            std::copy(bytes(), bytes() + size, reinterpret_cast<char*>(larger.get()));
        }
        memory = std::move(larger);
        capacity = bytes_wanted;
    }
};

os::ErrorCode read_all(os::File& file, Input& input) {
    input.reserve(std::size_t{1} << 20);
    for (;;) {
        if (input.size == input.capacity) {
            input.reserve(input.capacity * 2);
        }
        const os::File::ReadResult got =
            file.read({input.bytes() + input.size, input.capacity - input.size});
        if (got.error != 0) {
            return got.error;
        }
        if (got.bytes == 0) {
            return 0;
        }
        input.size += got.bytes;
    }
}

int run(const Arguments& arguments) {
    // Names as messages show them: a control character in a name cannot break a line.
    const std::string input_name = shown_text(arguments.input);
    const std::string output_name = shown_text(arguments.output);
    os::Opened opened = os::open_input(arguments.input);
    if (!opened.file.is_open()) {
        return fail("cannot open " + input_name + ": " + os::error_text(opened.error));
    }
    if (os::is_same_file(opened.file, arguments.output.c_str())) {
        return fail(output_name + " is the input file itself; give the output another name");
    }
    // OUTPUT first, so that a name that cannot be written is told before the work; its file
    // beside is removed on any failure or signal, and when this function returns without
    // putting it in place.
    OutputSet output("to_pairs");
    if (!output.open(arguments.output, os::LineEnds::as_written)) {
        return 1;
    }
    // Should another program cut INPUT short while it is mapped, the run ends with this line,
    // and the file beside OUTPUT is removed first.
    os::set_cut_short_notice(
        "to_pairs: " + input_name + " was cut short by another program while it was read; " +
        output_name + " was not written: run to_pairs again once " + input_name + " is complete\n");
    // A regular file is read where it lies, mapped whole; anything else into memory.
    os::FileMapping mapping(opened.file, os::FileMapping::WHOLE_FILE);
    const std::span<const char> mapped = mapping.next();
    Input input;
    if (mapped.empty()) {
        if (const os::ErrorCode error = read_all(opened.file, input); error != 0) {
            return fail("cannot read " + input_name + ": " + os::error_text(error));
        }
    }
    const std::string_view bytes = mapped.empty() ? std::string_view(input.bytes(), input.size)
                                                  : std::string_view(mapped.data(), mapped.size());

    const std::string where = input_name + ": ";
    Judgement judgement;
    try {
        judgement = judge(bytes, arguments.settings);
    } catch (const Failure& failure) {
        return fail(where + failure.message, failure.hint);
    }
    const Decoded& decoded = judgement.decoded;
    const Layout& layout = judgement.layout;
    const ColumnChoice& plan = judgement.plan;
    // The times i / HZ of as many rows as the text could hold (one a line of two bytes at
    // least): a rate that makes them infinite is refused before anything is written.
    if (arguments.settings.rate) {
        const auto rows = static_cast<double>(decoded.text().size() / 2 + 1);
        if (const auto problem = rate_problem(*arguments.settings.rate, rows)) {
            return fail(where + *problem);
        }
    }
    report_lines(where + describe(decoded, layout, plan, arguments.settings));

    Converted converted;
    try {
        converted = convert(decoded.text(), layout, plan, arguments.settings,
                            [&](std::string_view chunk) { output.write(0, chunk); });
    } catch (const Failure& failure) {
        return fail(where + failure.message + "; " + output_name + " was not written",
                    failure.hint);
    }
    if (!output.commit()) {
        return 1;
    }
    if (converted.skipped.any()) {
        report_lines(where + describe_skipped(converted.skipped));
    }
    const long pairs = converted.pairs;
    report("to_pairs: wrote " + std::to_string(pairs) + (pairs == 1 ? " pair" : " pairs") + " to " +
           output_name + "\n");
    return converted.skipped.any() ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments parsed;
    return cli::run_tool(
        "to_pairs", "the usage",
        [&](Console& console) {
            cli::CommandLine line("to_pairs", USAGE);
            add_options(line, parsed);
            if (const std::optional<int> status = line.parse(argc, argv, console)) {
                return *status;
            }
            try {
                check_arguments(line.operands(), parsed);
                if (const auto problem = value_problem(parsed)) {
                    throw cli::UsageError{*problem};
                }
            } catch (const cli::UsageError& error) {
                return line.usage_error(error.message);
            }
            return run(parsed);
        },
        // The file beside OUTPUT is gone by then: run's outputs removed it on the way out.
        [&] {
            return parsed.output.empty() ? std::string()
                                         : " to convert " + shown_text(parsed.input) + "; " +
                                               shown_text(parsed.output) + " was not written";
        });
}
