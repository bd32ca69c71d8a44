// The texts a run is expected to produce. The program's fixed messages come from
// tests/reference/console_texts.txt, which the reference model reads too; the figures are
// derived by hand in each test and given as the text they must show (four significant
// digits), which is only right-aligned here.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace morvel::e2e {

// `number` right-aligned in twelve characters, as "%12.4g" places it.
std::string field(std::string_view number);

// The part `name` of the texts file with its conversions filled, in order, from `values`:
// "%s" and "%ld" take the value as it is, "%12.4g" takes it through field(). Throws if the
// file cannot be read, the part is missing or the values do not match the conversions.
std::string console_text(std::string_view name,
                         std::initializer_list<std::string_view> values = {});

// How the hints name the tool `tool` (to_pairs, peak_law): on Windows by the path of the
// program beside morvel.exe, in double quotes; elsewhere by its name alone.
std::string tool_command(std::string_view tool);

// The transcript of a run whose input `name` cannot be opened.
std::string failed_to_open(std::string_view name);

// The transcript of a run whose input `name` opened but is morvel.out itself, which is not
// made.
std::string failed_to_create(std::string_view name);

// The figures of one report, numbers as their four-digit text.
struct Report {
    long samples;
    std::string minimum;
    std::string maximum;
    std::string deviation;
    std::string highest;
    long peaks;
    long above3;
    long above4;
};

// `text` with every line feed as carriage return and line feed, as a terminal shows it and
// as Windows writes text.
std::string crlf(std::string_view text);

// How a notice counts the records read before reading stopped: "1 record was read",
// "N records were read".
inline std::string records_read(long long records) {
    return records == 1 ? "1 record was read" : std::to_string(records) + " records were read";
}

// The whole console transcript of a complete run on the file `name`.
std::string transcript(std::string_view name, const Report& r);

// The transcript of a run on `name` whose morvel.out could not be created: the report of the
// figures, and in place of the closing lines that morvel.out was not written.
std::string not_written(std::string_view name, const Report& r);
// The same for a morvel.out that was created but whose writing failed.
std::string write_failed(std::string_view name, const Report& r);

// `text`, a transcript of the forms above, for a run given `name` as its argument: the name
// shows after the prompt, as a name typed at the console shows there.
std::string with_name_shown(std::string text, std::string_view name);

// morvel.out: the line "0 0", then bins 0..25 (centres 0.125 + 0.25 k). `densities` gives the
// text of the bins that hold peaks; every other bin shows `others` ("0", or "nan" when there
// are no peaks at all).
std::string density_file(const std::map<int, std::string>& densities, std::string_view others);

inline std::string density_file(const Report& r, const std::map<int, std::string>& densities) {
    return density_file(densities, r.peaks == 0 ? "nan" : "0");
}

}  // namespace morvel::e2e
