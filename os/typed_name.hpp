// The input file name as typed, gathered one character at a time; shared by both platforms'
// read_name, so that a name is taken the same way from a terminal, a console or a pipe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/c_locale.hpp"

namespace morvel::os {

// The name typed at the prompt.
struct TypedName {
    // The name: the text between the quotes, or the word, cut at a NUL as a C string would be.
    std::string text;
    // It was given between quotes, which are not part of it.
    bool quoted = false;
    // The rest of its line, when reading the name had to read it (a quote that did not close
    // on its line): everything after the word up to the line feed. Nothing when it is unread.
    std::optional<std::string> rest;
};

namespace detail {

constexpr bool is_quote(char c) noexcept {
    return c == '"' || c == '\'';
}

// The name in a line of input. Leading whitespace, empty lines included, is skipped. A name
// that begins with a double or a single quote, whose closing quote of the same kind comes
// later on the same line, is the text between them, blanks included (as a path pasted from a
// file manager or dropped into a terminal comes); the closing quote is the last character
// read. Any other name is the word that "%s" reads: it ends at the first whitespace, which is
// left unread. A quote that does not close on its line opens such a word too; to know, the
// line is read to its line feed, which is left unread.
class NameReader {
  public:
    enum class Step {
        more,          // the character was taken; give the next one
        done,          // the character was taken, and it ended the name
        done_without,  // the name ended before this character, which stays unread
    };

    Step take(char c) {
        if (!started_) {
            if (is_space(c)) {
                return Step::more;
            }
            started_ = true;
            if (is_quote(c)) {
                quote_ = c;
                return Step::more;
            }
        }
        if (quote_ == '\0') {
            if (is_space(c)) {
                return Step::done_without;
            }
            text_.push_back(c);
            return Step::more;
        }
        if (c == quote_) {
            closed_ = true;
            return Step::done;
        }
        if (c == '\n') {
            return Step::done_without;
        }
        text_.push_back(c);
        return Step::more;
    }

    // The name once take() said it ended or the input ended; nothing if no character of one
    // came before the input ended. (A name that begins with a NUL is there, and empty.)
    std::optional<TypedName> finish() {
        if (!started_) {
            return std::nullopt;
        }
        TypedName name;
        if (quote_ != '\0' && closed_) {
            name.text = std::move(text_);
            name.quoted = true;
        } else if (quote_ != '\0') {
            // Not closed on its line: the word of "%s", from the opening quote on.
            std::size_t end = 0;
            while (end < text_.size() && !is_space(text_[end])) {
                ++end;
            }
            name.text = quote_ + text_.substr(0, end);
            name.rest = text_.substr(end);
        } else {
            name.text = std::move(text_);
        }
        name.text.resize(name.text.find('\0') == std::string::npos ? name.text.size()
                                                                   : name.text.find('\0'));
        return name;
    }

  private:
    std::string text_;
    bool started_ = false;
    char quote_ = '\0';  // the opening quote, if the name began with one
    bool closed_ = false;
};

// The rest of the name's line, read after a name that ended at whitespace: up to the line
// feed (not kept), and no further than MAX_REST characters.
class LineRest {
  public:
    static constexpr std::size_t MAX_REST = 4096;

    // Takes the next character; false when the line has ended (the character is the line
    // feed, taken and dropped) or the most was read.
    bool take(char c) {
        if (c == '\n') {
            return false;
        }
        text_.push_back(c);
        return text_.size() < MAX_REST;
    }
    std::string text() && { return std::move(text_); }

  private:
    std::string text_;
};

}  // namespace detail
}  // namespace morvel::os
