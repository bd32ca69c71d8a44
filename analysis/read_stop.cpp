/*
 * Turns byte offsets into line and column for input that arrives in blocks, and escapes bytes for
 * display. LineCounter::count takes each block in order, keep saves positions while their block is
 * current, and position_of answers from those or from the current block.
 */
#include "read_stop.hpp"

#include <algorithm>

#include "simd.hpp"

namespace morvel {

// With no line feed only the column moves. Otherwise the line grows by the line-feed count and the
// column restarts after the last one: from {3, 5} over "ab\ncd" gives {4, 3}.
TextPosition position_after(TextPosition from, std::span<const char> text) noexcept {
    const auto last_line_feed = std::find(text.rbegin(), text.rend(), '\n');
    if (last_line_feed == text.rend()) {
        return {from.line, from.column + text.size()};
    }
    const std::uint64_t line_feeds = simd::count_line_feeds(text);
    const auto after = static_cast<std::uint64_t>(last_line_feed - text.rbegin());
    return {from.line + line_feeds, 1 + after};
}

void LineCounter::count(std::span<const char> block) noexcept {
    block_ = block;
    block_offset_ = next_offset_;
    block_position_ = next_position_;
    next_offset_ += block.size();
    next_position_ = position_after(next_position_, block);
}

// Each position is looked up before kept_ is replaced, so an offset saved with an earlier block
// carries over.
void LineCounter::keep(const std::array<std::optional<std::uint64_t>, 2>& offsets) noexcept {
    std::array<std::optional<Kept>, 2> kept;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i]) {
            if (const std::optional<TextPosition> position = position_of(*offsets[i])) {
                kept[i] = Kept{*offsets[i], *position};
            }
        }
    }
    kept_ = kept;
}

// Saved positions are checked first, because offsets before the current block can no longer be
// counted. An offset past the block gives the block's end.
std::optional<TextPosition> LineCounter::position_of(std::uint64_t offset) const noexcept {
    for (const std::optional<Kept>& kept : kept_) {
        if (kept && kept->offset == offset) {
            return kept->position;
        }
    }
    if (offset < block_offset_) {
        return std::nullopt;
    }
    return position_after(block_position_,
                          block_.first(static_cast<std::size_t>(
                              std::min<std::uint64_t>(offset - block_offset_, block_.size()))));
}

std::string printable(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Backslash and double quote are escaped as well, so '"' becomes \x22.
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
            text += c;
        } else {
            text += "\\x";
            text += HEX[byte >> 4];
            text += HEX[byte & 15];
        }
    }
    return text;
}

}  // namespace morvel
