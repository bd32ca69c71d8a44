// The step before all others: the bytes of an export as UTF-8 text (decode, in pairs_lib.hpp),
// and the check of UTF-8 that messages use too.
#pragma once

#include <string_view>

namespace morvel::pairs {

// Whether `text` is valid UTF-8 (plain ASCII is checked eight bytes at a time); with
// `may_be_cut`, a character cut by the end counts as valid.
bool is_utf8(std::string_view text, bool may_be_cut);

}  // namespace morvel::pairs
