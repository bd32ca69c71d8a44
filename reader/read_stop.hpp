// Where and why reading the input ended, and the pure pieces that describe the place to a
// reader of the file: its line and column, and its text in printable form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace morvel {

enum class ReadEnd : std::uint8_t {
    input_end,     // the input ended after a whole record, or held no number at all
    lone_time,     // the input ended after a time: the last record counts with acceleration 0.0
    not_a_number,  // reading stopped at text that is not a number
    capacity,      // MAX_SAMPLES records were read
};

// The bytes of the text that is not a number that are kept for a message.
inline constexpr std::size_t STOP_TEXT_LENGTH = 20;

// An acceleration that was not a number, counted as 0.0 as "%lf" leaves it, with reading going
// on past it: where its text begins, and its first bytes (as ReadStop's text).
struct CountedAsZero {
    std::uint64_t offset = 0;
    std::string text;
};

// The places that an input read only once must note while their block is at hand: a number
// cut by the end of the last block (or where reading stopped), a failed last acceleration, and
// the first acceleration that failed.
using OpenOffsets = std::array<std::optional<std::uint64_t>, 3>;

struct ReadStop {
    ReadEnd reason = ReadEnd::input_end;
    // For not_a_number: where the text begins, in bytes from the start of the input, and its
    // first bytes, up to whitespace or STOP_TEXT_LENGTH. The text begins at the first
    // character that the failed conversion looked at: at the time that could not be read, or
    // at the acceleration before it if that failed too and ran into it without whitespace
    // ("0 -x": "-x"), or at the last record's acceleration if that failed and only
    // whitespace followed ("0 -").
    std::uint64_t offset = 0;
    std::string text;
    // The first acceleration that was not a number and counted as 0.0, unless it is where
    // reading stopped (then the text above tells it).
    std::optional<CountedAsZero> counted_as_zero;
};

// The text where a conversion began, as far as it has been seen, in case the conversion
// fails and reading stops there: from the first character the conversion looked at, up to
// whitespace or STOP_TEXT_LENGTH bytes.
struct StopText {
    std::uint64_t offset = 0;
    std::string bytes;
    bool open = false;  // it may go on in the next block

    void start(std::uint64_t at, const char* p, const char* end);
    void extend(const char* p, const char* end);
    // Goes on with `later`, text that begins within this one or right after it.
    void extend(const StopText& later);
};

// Where reading stopped, kept beside the reading: the reader tells it every number cut by the
// end of a block and every conversion that failed, and it keeps the texts that may yet turn
// out to be where reading stopped, and settles the place when reading ends.
class StopKeeper {
  public:
    // A number was cut by the end of a block: its text so far, from `offset`.
    void cut_begins(std::uint64_t offset, const char* p, const char* end);
    // The cut number goes on in the next block, [p, end).
    void cut_goes_on(const char* p, const char* end);
    // The cut number has ended (read, or not a number).
    void cut_ends() noexcept { cutting_ = false; }
    const StopText& cut() const noexcept { return cut_; }

    // The acceleration of record `record` was `text`, not a number, whose conversion ended at
    // offset `end`. The record counts with 0.0; the text is kept in case reading stops right
    // after.
    void acceleration_failed(std::int64_t record, const StopText& text, std::uint64_t end);
    // Reading stops at `text`, where the time of record `records` should be. When the
    // acceleration before failed too and ran into this text without whitespace ("0 -x"), the
    // text that is not a number begins there.
    void time_failed(std::int64_t records, const StopText& text);
    // The input ended where the time of record `records` should be: why reading ended
    // (not_a_number if the last acceleration failed and only whitespace followed it).
    ReadEnd input_ended(std::int64_t records);
    // Reading ended for `reason`.
    void end(ReadEnd reason) noexcept { reason_ = reason; }

    ReadStop stop() const;
    // Where text begins that stopped reading, or that may yet turn out to have stopped it once
    // later blocks or the end come (a number cut by the end of the last block, a failed last
    // acceleration), after `records` records.
    OpenOffsets open_offsets(std::int64_t records) const noexcept;

  private:
    bool last_acceleration_failed(std::int64_t records) const noexcept {
        return records > 0 && failed_.record == records - 1;
    }

    bool cutting_ = false;
    StopText cut_;
    // The last acceleration that was not a number: its record, the text, and where the failed
    // conversion ended.
    struct FailedAcceleration {
        std::int64_t record = -1;
        StopText text;
        std::uint64_t end = 0;
    } failed_;
    std::optional<StopText> first_failed_;  // the text of the first acceleration that failed
    ReadEnd reason_ = ReadEnd::input_end;
    StopText stop_text_;  // for ReadEnd::not_a_number
};

// A place in a text: lines are counted by line feeds, columns in bytes, both from 1.
struct TextPosition {
    std::uint64_t line = 1;
    std::uint64_t column = 1;

    bool operator==(const TextPosition&) const = default;
};

// The position after `text`, which follows `from`.
TextPosition position_after(TextPosition from, std::span<const char> text) noexcept;

// Lines and columns in an input that is read only once, block by block (a pipe): each
// block's line feeds are counted as it comes, and the positions of the places that may still
// be asked for are kept when their block is gone.
class LineCounter {
  public:
    // Counts the next block of the input. Its bytes must stay as they are until the next call.
    void count(std::span<const char> block) noexcept;
    // Keeps the positions of these offsets (each in the last block counted, or kept already),
    // and of no others.
    void keep(const OpenOffsets& offsets) noexcept;
    // The position of byte `offset` of the input: one kept, or one in the last block counted.
    // Nothing for an offset before that block that was not kept.
    std::optional<TextPosition> position_of(std::uint64_t offset) const noexcept;

  private:
    struct Kept {
        std::uint64_t offset;
        TextPosition position;
    };
    std::span<const char> block_;  // the last block
    std::uint64_t block_offset_ = 0;
    TextPosition block_position_;  // where it starts
    std::uint64_t next_offset_ = 0;
    TextPosition next_position_;  // where the next block will start
    std::array<std::optional<Kept>, std::tuple_size_v<OpenOffsets>> kept_;
};

// `bytes` with every byte that is not printable ASCII, and the backslash and the double quote
// (which would make the text ambiguous between quotes), written as \xHH.
std::string printable(std::string_view bytes);

}  // namespace morvel
