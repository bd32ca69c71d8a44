// The word that "%s" reads, gathered one character at a time; shared by both platforms'
// read_word.
#pragma once

#include <optional>
#include <string>

#include "c_locale.hpp"

namespace morvel::os::detail {

class WordReader {
  public:
    // Takes the next character. Returns false, without taking it, when the character is the
    // whitespace that ends the word.
    bool take(char c) {
        if (is_space(c)) {
            return !started_;  // leading whitespace is skipped
        }
        // A NUL ends the word; the rest of it is still consumed.
        started_ = true;
        ended_ = ended_ || c == '\0';
        if (!ended_) {
            word_.push_back(c);
        }
        return true;
    }
    // The word, or nothing if no character of one came before the input ended. (A word that
    // begins with a NUL is there, and empty.)
    std::optional<std::string> take_word() {
        return started_ ? std::optional<std::string>(std::move(word_)) : std::nullopt;
    }

  private:
    std::string word_;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace morvel::os::detail
