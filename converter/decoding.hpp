// The step before all others: the bytes of an export as UTF-8 text (decode, in pairs_lib.hpp),
// the check of UTF-8 that messages use too, and the guess of UTF-16 that morvel's advice
// shares.
#pragma once

#include <string_view>

namespace morvel::converter {

// Whether `text` is valid UTF-8 (plain ASCII is checked eight bytes at a time); with
// `may_be_cut`, a character cut by the end counts as valid.
bool is_utf8(std::string_view text, bool may_be_cut);

// UTF-16 without a byte order mark, judged from its first 1,024 bytes: NULs in one of each two
// bytes only, and in at least one pair of four (the digits and separators of the data beside
// a header in any script). The one judgement of to_pairs and of morvel's advice.
enum class Utf16Guess { none, little_endian, big_endian };
Utf16Guess utf16_without_mark(std::string_view bytes);

}  // namespace morvel::converter
