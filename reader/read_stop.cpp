/*
 * Keeps, beside a reading that sees its input once, the text where a conversion failed. StopText
 * gathers up to STOP_TEXT_LENGTH bytes of it across blocks. StopKeeper is told of cut numbers and
 * failed accelerations, and stop() settles the reason, the stop text and the first acceleration
 * counted as zero. open_offsets names the offsets still wanted, and LineCounter (count, then keep,
 * block by block in input order) keeps their line and column after their block is gone.
 */
#include "reader/read_stop.hpp"

#include <algorithm>

#include "common/c_locale.hpp"
#include "common/simd.hpp"

namespace morvel {

void StopText::start(std::uint64_t at, const char* p, const char* end) {
    offset = at;
    bytes.clear();
    open = true;
    extend(p, end);
}

void StopText::extend(const char* p, const char* end) {
    for (; open && p < end; ++p) {
        // Once closed, by whitespace or a full length, later bytes and blocks add nothing.
        if (is_space(*p) || bytes.size() == STOP_TEXT_LENGTH) {
            open = false;
        } else {
            bytes += *p;
        }
    }
}

void StopText::extend(const StopText& later) {
    // seen is the offset just past the kept bytes; from skips the bytes of later already held.
    // Example: "-" at 10 gives seen 11, and "x" at 11 gives from 0, so the text becomes "-x".
    const std::uint64_t seen = offset + bytes.size();
    if (!open || later.offset > seen) {
        return;
    }
    const auto from = static_cast<std::size_t>(seen - later.offset);
    if (from < later.bytes.size()) {
        bytes.append(later.bytes, from,
                     STOP_TEXT_LENGTH - std::min(STOP_TEXT_LENGTH, bytes.size()));
    }
    // The text stays open only if later may go on and there is room left.
    open = later.open && bytes.size() < STOP_TEXT_LENGTH;
}

void StopKeeper::cut_begins(std::uint64_t offset, const char* p, const char* end) {
    cut_.start(offset, p, end);
    cutting_ = true;
}

void StopKeeper::cut_goes_on(const char* p, const char* end) {
    cut_.extend(p, end);
}

void StopKeeper::acceleration_failed(std::int64_t record, const StopText& text, std::uint64_t end) {
    failed_ = {record, text, end};
    if (!first_failed_) {
        first_failed_ = text;
    }
}

void StopKeeper::time_failed(std::int64_t records, const StopText& text) {
    // The failed acceleration's conversion ended exactly where this text begins, so no whitespace
    // lay between them.
    if (last_acceleration_failed(records) && failed_.end == text.offset) {
        stop_text_ = failed_.text;
        stop_text_.extend(text);
    } else {
        stop_text_ = text;
    }
}

ReadEnd StopKeeper::input_ended(std::int64_t records) {
    // records already counts the record whose acceleration failed (counted as 0.0), so only
    // whitespace followed that text.
    if (last_acceleration_failed(records)) {
        stop_text_ = failed_.text;
        return ReadEnd::not_a_number;
    }
    return ReadEnd::input_end;
}

ReadStop StopKeeper::stop() const {
    ReadStop stop{reason_, stop_text_.offset, stop_text_.bytes, std::nullopt};
    // Reading went on past the first failed acceleration, unless it stopped right there.
    if (first_failed_ &&
        !(reason_ == ReadEnd::not_a_number && stop_text_.offset == first_failed_->offset)) {
        stop.counted_as_zero = CountedAsZero{first_failed_->offset, first_failed_->bytes};
    }
    return stop;
}

OpenOffsets StopKeeper::open_offsets(std::int64_t records) const noexcept {
    OpenOffsets offsets;
    if (first_failed_) {
        offsets[2] = first_failed_->offset;
    }
    // Reading has stopped, so no cut number or later failure can still matter.
    if (reason_ == ReadEnd::not_a_number) {
        offsets[0] = stop_text_.offset;
        return offsets;
    }
    if (cutting_) {
        offsets[0] = cut_.offset;
    }
    if (last_acceleration_failed(records)) {
        offsets[1] = failed_.text.offset;
    }
    return offsets;
}

TextPosition position_after(TextPosition from, std::span<const char> text) noexcept {
    // Without a line feed only the column moves. Example: {3,5} after "ab\ncd" gives one line
    // feed, two bytes after it, so {4,3}.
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
    // Offsets and positions add up block after block, so every block must be counted, in order.
    block_offset_ = next_offset_;
    block_position_ = next_position_;
    next_offset_ += block.size();
    next_position_ = position_after(next_position_, block);
}

void LineCounter::keep(const OpenOffsets& offsets) noexcept {
    // A fresh array drops offsets no longer open, while position_of still reads the old kept_, so
    // earlier kept places survive.
    std::array<std::optional<Kept>, std::tuple_size_v<OpenOffsets>> kept;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i]) {
            if (const std::optional<TextPosition> position = position_of(*offsets[i])) {
                kept[i] = Kept{*offsets[i], *position};
            }
        }
    }
    kept_ = kept;
}

std::optional<TextPosition> LineCounter::position_of(std::uint64_t offset) const noexcept {
    for (const std::optional<Kept>& kept : kept_) {
        if (kept && kept->offset == offset) {
            return kept->position;
        }
    }
    // Its bytes are gone and it was not kept.
    if (offset < block_offset_) {
        return std::nullopt;
    }
    // An offset past the block is clamped to the block's end.
    return position_after(block_position_,
                          block_.first(static_cast<std::size_t>(
                              std::min<std::uint64_t>(offset - block_offset_, block_.size()))));
}

std::string printable(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab (0x09) becomes \x09, and a backslash becomes \x5C.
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
