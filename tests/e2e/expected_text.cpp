/*
 * Builds the exact console transcripts and morvel.out text that the end-to-end tests compare runs
 * against. The fixed messages are parsed once from the texts file into a map from name to format.
 * console_text fills a format's conversions in order from the given values. Each transcript is the
 * opening (the banner and then the instructions) followed by the parts of one outcome, joined in
 * the order the program prints them. density_file and crlf shape the expected file text the same
 * way.
 */
#include "expected_text.hpp"

#include "sandbox.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace morvel::e2e {
namespace {

using Texts = std::map<std::string, std::string, std::less<>>;

// The message names the texts file and the line number, so that a malformed entry can be found.
[[noreturn]] void bad_line(int number, const std::string& why) {
    throw std::runtime_error(std::string(MORVEL_CONSOLE_TEXTS) + ":" + std::to_string(number) +
                             ": " + why);
}

// Each line NAME "TEXT", TEXT with the escapes \n, \" and \\; the lines of one name are
// joined in order. Blank lines and lines starting with '#' are skipped.
Texts load_texts() {
    // Opened in binary, so a carriage return stays in the line and is removed below by hand.
    std::ifstream file(MORVEL_CONSOLE_TEXTS, std::ios::binary);
    if (!file) {
        throw std::runtime_error(std::string("cannot read ") + MORVEL_CONSOLE_TEXTS);
    }
    Texts texts;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();  // a copy with Windows line ends
        }
        // A line that is not blank has at least one character, so front() is only read on a line
        // that is not empty.
        if (line.find_first_not_of(" \t\r") == std::string::npos || line.front() == '#') {
            continue;
        }
        // The name ends at the first blank. The length test needs two quote characters after it,
        // so `a ""` (blank at 1, size 4) is the shortest valid line.
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos || line.size() < blank + 3 || line[blank + 1] != '"' ||
            line.back() != '"') {
            bad_line(number, "expected NAME \"TEXT\"");
        }
        // operator[] creates an empty entry on the first line with a name, so later lines with the
        // same name append to it.
        std::string& text = texts[line.substr(0, blank)];
        // Stops before the closing quote, which is never copied.
        for (std::size_t i = blank + 2; i + 1 < line.size(); ++i) {
            if (line[i] != '\\') {
                text += line[i];
                continue;
            }
            // A backslash just before the closing quote reads as '\0' and is refused. For `a
            // "x\"`, i moves to 5, and 5 + 1 < 6 fails.
            const char escaped = ++i + 1 < line.size() ? line[i] : '\0';
            if (escaped != 'n' && escaped != '"' && escaped != '\\') {
                bad_line(number, "unknown escape");
            }
            text += escaped == 'n' ? '\n' : escaped;
        }
    }
    return texts;
}

// Loaded on the first call and shared by every later one. If loading throws, the next call tries
// again.
const Texts& texts() {
    static const Texts loaded = load_texts();
    return loaded;
}

}  // namespace

std::string field(std::string_view number) {
    // Shorter texts get blanks on the left up to twelve characters; longer ones are kept whole, as
    // with a printf width.
    std::string text(number.size() < 12 ? 12 - number.size() : 0, ' ');
    text += number;
    return text;
}

std::string console_text(std::string_view name, std::initializer_list<std::string_view> values) {
    const auto found = texts().find(name);
    if (found == texts().end()) {
        throw std::runtime_error("no text \"" + std::string(name) + "\" in " +
                                 MORVEL_CONSOLE_TEXTS);
    }
    const std::string& format = found->second;
    // Conversions are matched literally at each position; any other '%' is copied as it is. For
    // example, "x %ld y" with {"3"} gives "x 3 y".
    constexpr std::array<std::string_view, 3> conversions{"%s", "%ld", "%12.4g"};
    std::string text;
    const std::string_view* value = values.begin();
    for (std::size_t i = 0; i < format.size();) {
        bool converted = false;
        for (const std::string_view conversion : conversions) {
            if (std::string_view(format).substr(i, conversion.size()) != conversion) {
                continue;
            }
            if (value == values.end()) {
                throw std::runtime_error("too few values for \"" + std::string(name) + "\"");
            }
            text += conversion == "%12.4g" ? field(*value) : std::string(*value);
            ++value;
            i += conversion.size();
            converted = true;
            break;
        }
        if (!converted) {
            text += format[i++];
        }
    }
    if (value != values.end()) {
        throw std::runtime_error("too many values for \"" + std::string(name) + "\"");
    }
    return text;
}

namespace {

std::string opening() {
    // Every transcript below starts with these two parts.
    return console_text("banner", {MORVEL_AUTHOR, MORVEL_CONTACT}) + console_text("instructions");
}

// The figures of the report: samples to the peaks above 4 sigma.
std::string report_lines(const Report& r) {
    // The counts go in as decimal text; the four figures are already their four-digit text.
    return console_text(
        "report", {std::to_string(r.samples), r.minimum, r.maximum, r.deviation, r.highest,
                   std::to_string(r.peaks), std::to_string(r.above3), std::to_string(r.above4)});
}

}  // namespace

std::string tool_command(std::string_view tool) {
#if defined(_WIN32)
    const std::filesystem::path path =
        std::filesystem::path(windows_path(MORVEL_BINARY)).parent_path() /
        (std::string(tool) + ".exe");
    // The UTF-8 bytes are copied one by one into a std::string, so characters beyond ASCII keep
    // their encoding.
    const std::u8string text = path.u8string();
    std::string quoted(1, '"');
    quoted.append(text.begin(), text.end());
    quoted += '"';
    return quoted;
#else
    return std::string(tool);
#endif
}

std::string failed_to_open(std::string_view name) {
    return opening() + console_text("failed_to_open", {name}) + console_text("press_any_key");
}

std::string failed_to_create(std::string_view name) {
    return opening() + console_text("opened", {name}) + console_text("failed_to_create") +
           console_text("press_any_key");
}

std::string with_name_shown(std::string text, std::string_view name) {
    // The name and a line feed go right after the opening, where the prompt leaves the cursor.
    const std::size_t prompt_end = opening().size();
    if (!text.starts_with(opening())) {
        throw std::runtime_error("no prompt for the name in the transcript");
    }
    std::string line(name);
    line += '\n';
    return text.insert(prompt_end, line);
}

std::string transcript(std::string_view name, const Report& r) {
    return opening() + console_text("opened", {name}) + report_lines(r) + console_text("closing") +
           console_text("press_any_key");
}

std::string not_written(std::string_view name, const Report& r) {
    // Here the notice that morvel.out could not be created comes before the report, while in
    // write_failed the report comes first.
    return opening() + console_text("opened", {name}) + console_text("failed_to_create") +
           report_lines(r) + console_text("not_written") + console_text("press_any_key");
}

std::string write_failed(std::string_view name, const Report& r) {
    return opening() + console_text("opened", {name}) + report_lines(r) +
           console_text("not_written") + console_text("press_any_key");
}

std::string density_file(const std::map<int, std::string>& densities, std::string_view others) {
    std::string text = field("0") + " 0\n";
    for (int k = 0; k < 26; ++k) {
        // Every centre has exactly three decimals, the last one a 5: its text is exact.
        char centre[16];
        // Each centre is a multiple of 1/8, so "%.3f" prints it exactly.
        std::snprintf(centre, sizeof centre, "%.3f", 0.125 + 0.25 * k);
        const auto found = densities.find(k);
        // Bins missing from `densities` show `others`.
        text +=
            field(centre) + " " + field(found != densities.end() ? found->second : others) + "\n";
    }
    return text;
}

std::string crlf(std::string_view text) {
    std::string out;
    // A carriage return goes before every line feed, the last one included.
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

}  // namespace morvel::e2e
