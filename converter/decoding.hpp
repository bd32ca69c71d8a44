// The step before all others: the bytes of an export as UTF-8 text (decode, in pairs_lib.hpp),
// the check of UTF-8 that messages use too, and the guess of UTF-16 that morvel's advice
// shares.
#pragma once

#include <string_view>

#include "common/utf16.hpp"

namespace morvel::converter {

// Whether `text` is valid UTF-8 (plain ASCII is checked eight bytes at a time); with
// `may_be_cut`, a character cut by the end counts as valid.
bool is_utf8(std::string_view text, bool may_be_cut);

// UTF-16 without a byte order mark (common/utf16.hpp).
using morvel::utf16_without_mark;
using morvel::Utf16Guess;

}  // namespace morvel::converter
