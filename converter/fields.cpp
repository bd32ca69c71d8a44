/*
 * Splits a line into fields in one of three ways: one whole-line field, fields between runs of
 * blanks, or fields between a one-character separator, with double-quoted fields in the last two.
 * Each field records its text, its byte offset in the line and whether it was quoted; a quoted
 * field keeps its doubled quotes until unquoted removes them. Splitter writes into the caller's
 * vector and failure offset through references, and split_line clears that vector first. The rest
 * formats messages (character columns, shortened quoted text, name lists, places) and gives the
 * words and names of separators and line ends.
 */
#include "converter/fields.hpp"

#include <algorithm>

#include "common/c_locale.hpp"
#include "common/shown_text.hpp"
#include "common/utf8.hpp"
#include "converter/decoding.hpp"

namespace morvel::converter {

// Never returns: it always throws.
void fail(std::string message, std::string hint) {
    throw Failure{std::move(message), std::move(hint)};
}

// Blanks and a single column have no separator character; '\0' also keeps a tab counted as a blank
// in those modes.
char separator_char(Separator separator) {
    switch (separator) {
        case Separator::comma:
            return ',';
        case Separator::semicolon:
            return ';';
        case Separator::tab:
            return '\t';
        case Separator::pipe:
            return '|';
        default:
            return '\0';
    }
}

namespace {

// The state of splitting one line: where it is, the fields so far, and where it went wrong.
struct Splitter {
    // Fields are substrings of this view, so the line must outlive them.
    std::string_view line;
    char sep;  // '\0' for blanks and a single column
    std::vector<Field>& fields;
    // The byte offset where splitting stopped; it is set only when a split returns false.
    std::size_t& bad;
    std::size_t p = 0;

    // A blank around a field: a tab is one unless it separates the fields.
    bool blank(char c) const { return c == ' ' || (c == '\t' && sep != '\t'); }
    void skip_blanks() {
        while (p < line.size() && blank(line[p])) {
            ++p;
        }
    }

    // The quoted field at p: its text, and p after the closing quote; false if it is not
    // closed.
    bool quoted() {
        // Skips each doubled quote as an escaped one: for `"a""b",1` the closing quote is at 5,
        // the text is `a""b` and p ends at 6.
        const std::size_t open = p;
        std::size_t q = p + 1;
        for (;;) {
            q = line.find('"', q);
            if (q == std::string_view::npos) {
                // An unclosed quote is reported at its opening quote.
                bad = open;
                return false;
            }
            if (q + 1 < line.size() && line[q + 1] == '"') {
                q += 2;
                continue;
            }
            break;
        }
        fields.push_back({line.substr(open + 1, q - open - 1), open + 1, true});
        p = q + 1;
        return true;
    }

    // The whole line, without the blanks around it, as one field.
    bool single() {
        skip_blanks();
        std::size_t end = line.size();
        while (end > p && blank(line[end - 1])) {
            --end;
        }
        // Only a line that both starts and ends with a quote loses them; quotes anywhere else stay
        // in the text.
        if (end - p >= 2 && line[p] == '"' && line[end - 1] == '"') {
            fields.push_back({line.substr(p + 1, end - p - 2), p + 1, true});
        } else {
            fields.push_back({line.substr(p, end - p), p, false});
        }
        return true;
    }

    // Fields between runs of blanks.
    bool between_blanks() {
        const std::size_t n = line.size();
        for (;;) {
            skip_blanks();
            // Trailing blanks add no field, so this mode never yields an empty field.
            if (p == n) {
                return true;
            }
            if (line[p] == '"') {
                if (!quoted()) {
                    return false;
                }
                // Text glued to a closing quote, as in `"a"b`, fails at the first character after
                // the quote.
                if (p < n && !blank(line[p])) {
                    bad = p;
                    return false;
                }
            } else {
                const std::size_t start = p;
                while (p < n && !blank(line[p])) {
                    ++p;
                }
                fields.push_back({line.substr(start, p - start), start, false});
            }
        }
    }

    // Fields between one-character separators, each without the blanks around it.
    bool between_separators() {
        const std::size_t n = line.size();
        for (;;) {
            skip_blanks();
            if (p < n && line[p] == '"') {
                if (!quoted()) {
                    return false;
                }
                skip_blanks();
                // After a quoted field only blanks may come before the separator or the line's
                // end.
                if (p < n && line[p] != sep) {
                    bad = p;
                    return false;
                }
            } else {
                const std::size_t start = p;
                while (p < n && line[p] != sep) {
                    ++p;
                }
                // Trims unquoted fields at both ends; "1,,2" gives three fields, and "1,2," ends
                // with an empty one, the trailing separator's field.
                std::size_t end = p;
                while (end > start && blank(line[end - 1])) {
                    --end;
                }
                fields.push_back({line.substr(start, end - start), start, false});
            }
            if (p == n) {
                return true;
            }
            ++p;  // the separator
        }
    }
};

}  // namespace

bool split_line(std::string_view line, Separator separator, std::vector<Field>& fields,
                std::size_t& bad) {
    // Fields from an earlier line never remain; on failure the fields read so far stay in the
    // vector.
    fields.clear();
    Splitter splitter{line, separator_char(separator), fields, bad};
    switch (separator) {
        case Separator::none:
            return splitter.single();
        case Separator::blanks:
            return splitter.between_blanks();
        default:
            return splitter.between_separators();
    }
}

std::string unquoted(const Field& field) {
    std::string text(field.text);
    if (field.quoted) {
        // Searching again from at + 1 makes each pair collapse once: `a""""b` becomes `a""b`, two
        // escaped quotes.
        for (std::size_t at = text.find("\"\""); at != std::string::npos;
             at = text.find("\"\"", at + 1)) {
            text.erase(at, 1);
        }
    }
    return text;
}

// Counts only bytes that begin a UTF-8 character, from 1: in "é;x" the byte offset 3 is column 3;
// an offset past the line stops at its end.
std::size_t column_of(std::string_view line, std::size_t offset) {
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < line.size(); ++i) {
        column += !utf8_continuation(static_cast<unsigned char>(line[i]));
    }
    return column;
}

std::string quoted_text(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size(); ++end) {
        // Stops at the first byte of character limit + 1, so no character is cut; with limit 3,
        // "abcdef" shows as "abc...".
        if (!utf8_continuation(static_cast<unsigned char>(text[end])) && ++characters > limit) {
            break;
        }
    }
    std::string quoted = "\"";
    quoted += shown_text(text.substr(0, end));
    quoted += end < text.size() ? "...\"" : "\"";
    return quoted;
}

std::string listed_names(const std::vector<std::string>& names, std::size_t count) {
    constexpr std::size_t MOST = 20;
    std::string text;
    // At most 20 names are listed, and never more than `names` holds, while "more" counts from
    // `count`: 25 gives 20 names and ", and 5 more".
    for (std::size_t i = 0; i < std::min({count, names.size(), MOST}); ++i) {
        text += (i == 0 ? "" : ", ") + quoted_text(names[i], NAME_LIMIT);
    }
    if (count > MOST) {
        text += ", and " + std::to_string(count - MOST) + " more";
    }
    return text;
}

std::string place(long line, std::size_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string_view trimmed(std::string_view text) {
    // What counts as a blank is decided by is_blank, not by the splitter's blank test.
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Only A to Z change, so UTF-8 bytes and non-ASCII letters pass through as they are.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

bool is_ascii_digits(std::string_view text) {
    // Empty text is not digits.
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// ---- Names ----

std::string_view separator_word(Separator separator) {
    switch (separator) {
        case Separator::comma:
            return "comma";
        case Separator::semicolon:
            return "semicolon";
        case Separator::tab:
            return "tab";
        case Separator::pipe:
            return "pipe";
        case Separator::blanks:
            return "blank";
        case Separator::none:
            return "none";
    }
    // Reached only for a value outside the enum.
    return "";
}

std::string_view separator_name(Separator separator) {
    switch (separator) {
        case Separator::comma:
            return "commas";
        case Separator::semicolon:
            return "semicolons";
        case Separator::tab:
            return "tabs";
        case Separator::pipe:
            return "vertical bars (|)";
        case Separator::blanks:
            return "blanks";
        case Separator::none:
            return "nothing (one column)";
    }
    return "";
}

std::optional<Separator> separator_from_word(std::string_view word) {
    // The match is exact and case-sensitive: "Comma" gives nullopt.
    for (const Separator separator : {Separator::comma, Separator::semicolon, Separator::tab,
                                      Separator::pipe, Separator::blanks, Separator::none}) {
        if (word == separator_word(separator)) {
            return separator;
        }
    }
    return std::nullopt;
}

std::string_view line_end_name(LineEnd line_end) {
    switch (line_end) {
        case LineEnd::lf:
            return "LF";
        case LineEnd::crlf:
            return "CR LF";
        case LineEnd::cr:
            return "CR";
        case LineEnd::none:
            return "none (one line)";
    }
    return "";
}

}  // namespace morvel::converter
