// Reading the time history: records of (time, acceleration) from bytes into a RecordSink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/compiler.hpp"
#include "number/number_accumulator.hpp"
#include "os/os.hpp"
#include "reader/read_stop.hpp"
#include "reader/record_sink.hpp"

namespace morvel {

// Reads records of (time, acceleration) from input that arrives in blocks of any size.
// Each record is read as by C's "%lf %lf \n": a record counts as soon as its time was read,
// with acceleration 0.0 when none follows. Reading stops at the end of the input, at text
// that is not a number where a time should be, or when the sink has no more room. Every
// counted acceleration goes to the sink, in record order.
//
// feed() is the route of every record from the bytes to the store; start reading there.
class SampleReader {
  public:
    // Which record loop to use: the fastest this processor runs, or the one for any
    // processor (both read the same values; tests compare them).
    enum class ReadPath : std::uint8_t { best, portable };

    explicit SampleReader(RecordSink& sink, ReadPath path = ReadPath::best) noexcept;

    // Reads the next block of input; call only while wants_more().
    void feed(std::span<const char> block);
    // The input has ended.
    void finish();

    bool wants_more() const noexcept { return expect_ != Expect::nothing; }
    // The records handed to the sink.
    std::int64_t records() const noexcept { return records_; }
    // True if reading stopped at the sink's capacity with at least one more record in the input.
    bool records_left_out() const noexcept { return records_left_out_; }
    // Why reading ended, and where; complete once wants_more() is false. The text is as far
    // as the blocks fed hold it: reading never goes on for it.
    ReadStop stop() const { return stops_.stop(); }
    // Where text begins that stopped reading, or that was not read as a number and may yet
    // turn out to have stopped it once later blocks or the end come (a number cut by the end
    // of the last block, a failed acceleration). An input read only once must note their line
    // and column while their block is at hand.
    OpenOffsets open_stop_offsets() const noexcept { return stops_.open_offsets(records_); }

  private:
    enum class Expect : std::uint8_t {
        time,          // a record's time
        acceleration,  // the acceleration of a record whose time was read
        probe,         // reading is over at the capacity: is there one more record?
        nothing,
    };

    std::uint64_t offset_of(const char* p) const noexcept {
        return block_offset_ + static_cast<std::uint64_t>(p - block_);
    }
    const char* continue_cut_number(const char* p, const char* end);
    void take_number(double value);
    void add_record(double acceleration);
    void take_failure(const StopText& text, std::uint64_t end);
    void end_reading(ReadEnd reason);

    RecordSink& sink_;
    Isa isa_;
    std::int64_t records_ = 0;
    Expect expect_ = Expect::time;
    bool records_left_out_ = false;

    const char* block_ = nullptr;     // the block being read
    std::uint64_t block_offset_ = 0;  // where it starts in the input

    // A number cut by the end of the last block: its characters so far.
    bool in_number_ = false;
    NumberAccumulator accumulator_;

    StopKeeper stops_;  // where reading stopped
};

struct ReadReport {
    os::ErrorCode error = 0;        // why reading failed, 0 if the input was read to its end
    bool records_left_out = false;  // the input held more records than the sink had room for
    ReadStop stop;                  // why reading ended, when it did not fail
    // For ReadEnd::not_a_number, where the text begins; nothing if that could not be found
    // (a file that gave other bytes when read again).
    std::optional<TextPosition> stop_position;
    // Where the text of stop.counted_as_zero begins, found in the same way.
    std::optional<TextPosition> counted_as_zero_position;
    // The input is a pipe or a FIFO, which reads as empty while nothing was written to it.
    bool pipe = false;
    // The first bytes read (HEAD_BYTES of them, or all the input if shorter), for what the
    // front end says about the file's form.
    std::string head;
};

// What cannot be mapped (a pipe, a device) is read in blocks of READ_BLOCK bytes: small enough
// for a block to stay in the processor's near caches between the copy and the scan.
inline constexpr std::size_t READ_BLOCK = std::size_t{64} << 10;

// Reads the whole input (or up to the sink's room) into the sink; why and where reading ended
// as the report says it.
ReadReport read_records(os::File& input, RecordSink& sink);

}  // namespace morvel
