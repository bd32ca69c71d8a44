// The report's lines on what was found, which columns are taken and why, and what was skipped.
#include <string>

#include "converter/cell.hpp"
#include "converter/columns.hpp"
#include "converter/converter.hpp"
#include "converter/fields.hpp"
#include "converter/times.hpp"

namespace morvel::converter {

// Builds the report from the judgement's parts in a fixed order: encoding and line ends, then
// columns, separator, marks and first data line, then names, then the time and acceleration, and
// last the plan's reason, which already ends with its own newline.
std::string describe(const Decoded& decoded, const Layout& layout, const ColumnChoice& plan,
                     const Settings& settings) {
    // Once decode has turned lone CRs into LFs, the layout's line end no longer describes the
    // file, so the mixed case is named in its place.
    std::string text =
        std::string(encoding_name(decoded.encoding())) + ", line ends " +
        (decoded.mixed_line_ends() ? std::string("LF and CR alone, mixed (each ends a line)")
                                   : std::string(line_end_name(layout.line_end))) +
        "\n";
    // The empty field after a trailing separator is not counted: 4 fields with a separator at each
    // line's end are reported as "3 columns".
    const int shown = layout.shown_columns();
    text += std::to_string(shown) + (shown == 1 ? " column" : " columns");
    if (layout.separator != Separator::none) {
        text += " separated by " + std::string(separator_name(layout.separator));
        if (layout.trailing_separator) {
            text += " (and one at the end of each line)";
        }
    }
    text += ", decimal ";
    // The decimal mark is named only if a number in the first lines held it; otherwise
    // layout.decimal is a default with nothing behind it.
    text += layout.decimal_seen ? (layout.decimal == ',' ? "comma" : "point")
                                : "mark: none seen (whole numbers)";
    if (layout.thousands != '\0') {
        // '\0' means no thousands mark; any mark other than '.' or ',' is reported as apostrophes.
        text += std::string(", thousands separated by ") +
                (layout.thousands == '.'   ? "points"
                 : layout.thousands == ',' ? "commas"
                                           : "apostrophes") +
                (layout.thousands_seen ? " (as in a cell of the first lines)" : "");
    }
    text += "; the data begin on line " + std::to_string(layout.first_data_line) + "\n";
    if (layout.names_line != 0) {
        text += "names from line " + std::to_string(layout.names_line) + ": " +
                listed_names(layout.names, static_cast<std::size_t>(shown));
        text += "\n";
    } else if (layout.first_data_line > 1) {
        text += "no header line names each column\n";
    }
    // write_double returns the number of characters it wrote into `number`, and the string is
    // built from exactly that many.
    char number[32];
    // A time column of 0 means the times come from the rate, so this reads settings.rate, which
    // must then be set.
    if (plan.time_column == 0) {
        text += "time: i / " + std::string(number, write_double(number, *settings.rate)) + " Hz";
    } else {
        text += "time: " + named_column(layout, plan.time_column);
        if (plan.time_form != TimeForm::none) {
            text += ", " + std::string(time_form_name(plan.time_form)) +
                    " as seconds from the first row";
        }
    }
    text += "; acceleration: " + named_column(layout, plan.channel_column);
    if (settings.scale) {
        text += ", times " + std::string(number, write_double(number, *settings.scale));
    }
    return text + "\n" + plan.why;
}

std::string describe_skipped(const Skipped& skipped) {
    // Lists the recorded line numbers and adds ", ..." when the count is larger than the list:
    // {12, 40} with count 3 gives " 12, 40, ...".
    const auto numbers = [](const std::vector<long>& lines, long count) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += (i == 0 ? " " : ", ") + std::to_string(lines[i]);
        }
        return text + (count > static_cast<long>(lines.size()) ? ", ..." : "");
    };
    std::string text;
    // Each skipped block sits between two segments, so 2 blocks mean "joined 3 segments" and a
    // plural "lines".
    if (skipped.blocks > 0) {
        text += "joined " + std::to_string(skipped.blocks + 1) +
                " segments: skipped the header repeated before each further one (from line" +
                (skipped.blocks == 1 ? "" : "s") + numbers(skipped.first_blocks, skipped.blocks) +
                ")\n";
    }
    if (skipped.lines > 0) {
        text +=
            "skipped " + std::to_string(skipped.lines) + (skipped.lines == 1 ? " line" : " lines") +
            " among the data that did not read (--skip-text): line" +
            (skipped.lines == 1 ? "" : "s") + numbers(skipped.first_lines, skipped.lines) + "\n";
    }
    // Empty when nothing was skipped, so a caller can append the result unconditionally.
    return text;
}

// Leaves out the time part when the times come from the rate, giving only "column 3 ("accel") as
// the acceleration".
std::string columns_taken(const Layout& layout, const ColumnChoice& plan) {
    std::string text;
    if (plan.time_column != 0) {
        text = named_column(layout, plan.time_column) + " as the time";
        if (plan.time_form != TimeForm::none) {
            text += " (" + std::string(time_form_name(plan.time_form)) + ")";
        }
        text += " and ";
    }
    return text + named_column(layout, plan.channel_column) + " as the acceleration";
}

}  // namespace morvel::converter
