/*
 * Picks the time and acceleration columns for a conversion and names columns in its messages. An
 * option's text becomes a number or a name through column_from_text; resolve then range-checks the
 * number or looks the name up in the header lines. choose_columns applies the options first.
 * Failing those, it takes a column named as a time, and then the first column of times or numbers.
 * Along the way it builds the plan's why text, which tells how each column was picked. Options
 * that cannot be met end in fail, with a message that names the columns.
 */
#include "converter/columns.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>
#include <vector>

#include "converter/fields.hpp"

namespace morvel::converter {

namespace {

// The name of a row index: empty (pandas' to_csv, R's write.csv), or pandas' and the usual
// words for it.
bool index_name(std::string_view name) {
    // The name is trimmed and lowercased first, so " Index " or "IDX" match too. An empty or blank
    // name counts as an index name.
    const std::string lower = lower_ascii(trimmed(name));
    return lower.empty() || lower == "unnamed: 0" || lower == "index" || lower == "idx" ||
           lower == "#" || lower == "row";
}

// Column `column`'s name in the names line, or "".
std::string_view name_of(const Layout& layout, int column) {
    // For column 0, column - 1 wraps to a huge size_t and fails the range check, so "" is
    // returned. Without a names line the result is "" as well.
    const auto k = static_cast<std::size_t>(column - 1);
    return layout.names_line != 0 && k < layout.names.size() ? std::string_view(layout.names[k])
                                                             : std::string_view();
}

// A column given by the options: its number, checked against the data, or found by its name.
int resolve(const Layout& layout, const Column& column, std::string_view role) {
    // A positive number is a 1-based column and is only range-checked. column_from_text leaves
    // number at 0 for a name, which sends it to the search below.
    if (column.number > 0) {
        if (column.number > layout.shown_columns()) {
            fail("the data have " + std::to_string(layout.shown_columns()) +
                 (layout.shown_columns() == 1 ? " column" : " columns") +
                 ", so there is no column " + std::to_string(column.number) + " for the " +
                 std::string(role));
        }
        return column.number;
    }
    // The names line first, then the other header lines, nearest to the data first.
    std::vector<const std::vector<std::string>*> lines;
    if (layout.names_line != 0) {
        lines.push_back(&layout.names);
    }
    for (const auto& [number, names] : layout.named_lines) {
        if (number != layout.names_line) {
            lines.push_back(&names);
        }
    }
    // Each header line is searched on its own. A name repeated within one line fails there. A name
    // found once is taken from the first line that has it, even if a later line repeats it.
    for (const std::vector<std::string>* names : lines) {
        const auto count = std::count(names->begin(), names->end(), column.name);
        if (count > 1) {
            fail("several columns are named " + quoted_text(column.name, NAME_LIMIT) +
                 "; give the " + std::string(role) + " column by its number");
        }
        if (count == 1) {
            // The 0-based position plus 1 gives the column number; e.g. "acc" third in the names
            // line gives 3.
            return static_cast<int>(std::find(names->begin(), names->end(), column.name) -
                                    names->begin()) +
                   1;
        }
    }
    std::string message = "no column is named " + quoted_text(column.name, NAME_LIMIT);
    if (layout.names_line == 0) {
        message += ": the data have no header line with a name for each column; give the " +
                   std::string(role) + " column by its number";
    } else {
        message += "; the names on line " + std::to_string(layout.names_line) + " are " +
                   listed_names(layout.names, static_cast<std::size_t>(layout.shown_columns()));
    }
    fail(message);
}

}  // namespace

// The bracketed name is added whenever a names line exists, even when that column's name is empty
// or lies past the stored names.
std::string named_column(const Layout& layout, int column) {
    std::string name = "column " + std::to_string(column);
    if (layout.names_line != 0) {
        name += " (" + quoted_text(name_of(layout, column), NAME_LIMIT) + ")";
    }
    return name;
}

Column column_from_text(std::string_view text) {
    Column column;
    // Eight ASCII digits at most keep the value well inside int. "007" gives 7, while "0" falls
    // through and is looked up as a column named "0".
    if (is_ascii_digits(text) && text.size() < 9) {
        std::from_chars(text.data(), text.data() + text.size(), column.number);
        if (column.number > 0) {
            return column;
        }
    }
    column.number = 0;
    column.name = std::string(text);
    return column;
}

bool time_word(std::string_view name) {
    // The word before a unit or an underscore: "Time (s)", "Zeit [s]", "time_s", "Time/s".
    const std::string lower = lower_ascii(trimmed(name));
    // When none of the marks occurs, find_first_of returns npos and substr keeps the whole name.
    // So "Time (s)" and "time_s" give "time", and "timestamp" stays whole.
    const std::string word = lower.substr(0, lower.find_first_of(" ([{/_"));
    static constexpr std::string_view WORDS[] = {
        "time",
        "t",
        "zeit",
        "temps",
        "tiempo",
        "tempo",
        "tid",
        "tijd",
        "aika",
        "czas",
        "\xC4\x8D"
        "as",                                        // čas
        "id\xC5\x91",                                // idő
        "\xD0\xB2\xD1\x80\xD0\xB5\xD0\xBC\xD1\x8F",  // время
        "\xD0\x92\xD1\x80\xD0\xB5\xD0\xBC\xD1\x8F",  // Время
        "\xE6\x99\x82\xE9\x96\x93",
        "\xE6\x97\xB6\xE9\x97\xB4",  // 時間, 时间
        "s",
        "sec",
        "secs",
        "second",
        "seconds",
        "sekunden",
        "x_value",
        "elapsed time",
        "timestamp",
        "zeitstempel",
        "datetime",
        "uhrzeit",
        "heure",
        "relative time",
        "time (s)"};
    // Either the whole name or its leading word may match. Entries with blanks such as "elapsed
    // time" can only match whole, while "t" also matches "t [s]".
    return std::any_of(std::begin(WORDS), std::end(WORDS),
                       [&](std::string_view w) { return lower == w || word == w; });
}

ColumnChoice choose_columns(const Layout& layout, const Settings& settings) {
    ColumnChoice plan;
    const int shown = layout.shown_columns();
    // A leading column named as an index (or not named) that counts the rows is never the
    // time, nor the acceleration unless an option says so.
    const int index = layout.first_counts_rows && layout.names_line != 0 && shown >= 3 &&
                              index_name(name_of(layout, 1))
                          ? 1
                          : 0;
    int named_time = 0;
    // Only the first column named as a time counts, and only when there is a names line; the loop
    // stops once named_time is set.
    for (int c = 1; c <= shown && layout.names_line != 0 && named_time == 0; ++c) {
        if (c != index && time_word(name_of(layout, c))) {
            named_time = c;
        }
    }
    const auto numeric = [&](int c) { return layout.numeric[static_cast<std::size_t>(c - 1)]; };
    // A column whose cells read as numbers gets no time form, even if its time_forms entry holds
    // one.
    const auto time_form = [&](int c) {
        return numeric(c) ? TimeForm::none : layout.time_forms[static_cast<std::size_t>(c - 1)];
    };
    const auto first_numeric = [&](int not_a, int not_b) {
        for (int c = 1; c <= shown; ++c) {
            if (c != index && c != not_a && c != not_b && numeric(c)) {
                return c;
            }
        }
        return 0;
    };
    std::string why;
    // Every return of resolve is 1 or more, so channel_given is 0 exactly when no --channel was
    // given.
    const int channel_given =
        settings.channel ? resolve(layout, *settings.channel, "acceleration") : 0;
    // An acceleration column named as a time is a column swapped, unless --time or --rate says
    // where the times are.
    if (channel_given != 0 && !settings.time && !settings.rate &&
        time_word(name_of(layout, channel_given))) {
        fail("the acceleration column given, " + named_column(layout, channel_given) +
                 ", is named as a time",
             "give the time column too (--time COL), or --rate HZ");
    }
    // --rate takes precedence over --time: with both, the times come from the sample rate and the
    // time option is never resolved.
    if (settings.rate) {
        plan.time_column = 0;
    } else if (settings.time) {
        plan.time_column = resolve(layout, *settings.time, "time");
    } else if (named_time != 0 && named_time != channel_given) {
        plan.time_column = named_time;
        why += "the time is " + named_column(layout, named_time) + ", named as a time";
    } else {
        // The first column of times or numbers.
        plan.time_column = 0;
        for (int c = 1; c <= shown && plan.time_column == 0; ++c) {
            if (c != index && c != channel_given && time_form(c) != TimeForm::none) {
                plan.time_column = c;
            }
        }
        const int numbers = first_numeric(channel_given, 0);
        // An earlier numeric column beats a later column of times. E.g. with numbers in column 1
        // and clock times in column 2, numbers is 1, which is less than 2, so column 1 becomes the
        // time.
        if (plan.time_column == 0 || (numbers != 0 && numbers < plan.time_column)) {
            plan.time_column = numbers;
        }
        if (plan.time_column == 0) {
            plan.time_column = index != 0 ? 2 : 1;
        }
        const bool times = time_form(plan.time_column) != TimeForm::none;
        why += "the time is " + named_column(layout, plan.time_column) +
               (plan.time_column == 1 ? ", the first column"
                : times               ? ", the first column of times"
                                      : ", the first column of numbers");
    }
    // At this point time_column is 0 only with --rate, and then no column's form applies.
    if (plan.time_column != 0) {
        plan.time_form = time_form(plan.time_column);
    }
    if (settings.channel) {
        plan.channel_column = channel_given;
    } else {
        // With --rate the column named as a time is no acceleration either.
        plan.channel_column = first_numeric(plan.time_column, settings.rate ? named_time : 0);
        // Without --rate the lone column is already the time, so this always fails. With --rate it
        // fails only when that column is not numeric or is named as a time.
        if (plan.channel_column == 0 && shown == 1) {
            fail(
                "the data have 1 column, so there is no column 2 for the acceleration: give "
                "--rate HZ for times from the sample rate, or --channel 1 with it");
        }
        // E.g. a time in column 3 of 3 falls back to column 1. With --rate, time_column is 0,
        // which also gives column 1.
        if (plan.channel_column == 0) {
            // No other column of numbers: the one after the time, whose cells the conversion
            // names.
            plan.channel_column = plan.time_column < shown ? plan.time_column + 1 : 1;
        }
        why += std::string(why.empty() ? "the" : "; the") + " acceleration is " +
               named_column(layout, plan.channel_column) + ", the first other column of numbers";
    }
    // The index note is left out only when both columns came from options. The else branch covers
    // a counting first column that was taken as the time without being recognised as an index.
    if (index != 0 && !(settings.time && settings.channel)) {
        why += "; column 1 (" + quoted_text(name_of(layout, 1), NAME_LIMIT) +
               ") is a row index (0, 1, 2... or 1, 2, 3...), never the time";
    } else if (layout.first_counts_rows && plan.time_column == 1 && shown >= 3) {
        why +=
            "; column 1 counts the rows 0, 1, 2... or 1, 2, 3...: if it is an index, give "
            "--time 2";
    }
    // why stays empty only when the time (or --rate) and the channel both came from options and no
    // index note applies; the plan then carries no explanation.
    if (!why.empty()) {
        plan.why = why + " (--time COL and --channel COL choose others)\n";
    }
    return plan;
}

}  // namespace morvel::converter
