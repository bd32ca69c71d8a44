// The lines of an export's text and the fields of a line, and how messages quote them: what
// every step of the conversion reads the text with.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "converter/converter.hpp"

namespace morvel::converter {

// Throws Failure with `message`, and what gets through when there is something.
[[noreturn]] void fail(std::string message, std::string hint = {});

inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The character between fields, '\0' for blanks and for a single column.
char separator_char(Separator separator);

// The lines of the text: ended by LF (a CR before it is dropped), or, in a text with no LF,
// by CR.
class Lines {
  public:
    explicit Lines(std::string_view text, std::size_t from = 0, long first_number = 1)
        : text_(text),
          pos_(from),
          number_(first_number - 1),
          end_(text.find('\n') != std::string_view::npos ? '\n' : '\r') {}

    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        const void* found = std::memchr(text_.data() + pos_, end_, text_.size() - pos_);
        const std::size_t stop =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data())
                  : text_.size();
        start_ = pos_;
        line = text_.substr(pos_, stop - pos_);
        if (end_ == '\n' && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        pos_ = stop + 1;
        ++number_;
        return true;
    }
    long number() const { return number_; }
    std::size_t start() const { return start_; }

  private:
    std::string_view text_;
    std::size_t pos_;
    long number_;
    char end_;
    std::size_t start_ = 0;
};

struct Field {
    std::string_view text;  // without the blanks around it and without its quotes
    std::size_t offset;     // where `text` starts in the line
    bool quoted;
};

// Splits a line into its fields. False if a quoted field is not closed, or is followed by
// other text than a separator; `bad` is then where.
bool split_line(std::string_view line, Separator separator, std::vector<Field>& fields,
                std::size_t& bad);

// The text of a quoted field with each doubled quote made single.
std::string unquoted(const Field& field);

// Column of byte `offset` of a line, counted in characters from 1 (UTF-8 continuation bytes
// do not count).
std::size_t column_of(std::string_view line, std::size_t offset);

// At most `limit` characters of a cell, as a message quotes it: in double quotes, with control
// characters (and in text that is not UTF-8, every byte beyond ASCII) as \xHH.
std::string quoted_text(std::string_view text, std::size_t limit = 20);

constexpr std::size_t NAME_LIMIT = 80;  // characters of a column's name in the report

// The first `count` of `names`, quoted as the report quotes a column's name and separated by
// commas; of a wide export only the first 20, then how many more: a line of bounded length.
std::string listed_names(const std::vector<std::string>& names, std::size_t count);

// "line L, column C".
std::string place(long line, std::size_t column);

// The text without the blanks and tabs around it.
std::string_view trimmed(std::string_view text);

// ASCII letters in lower case; other bytes as they are.
std::string lower_ascii(std::string_view text);

bool is_ascii_digits(std::string_view text);

}  // namespace morvel::converter
