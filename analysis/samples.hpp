// Reading the time history into the sample store, and the signal statistics.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analysis_run.hpp"
#include "compiler.hpp"
#include "number_accumulator.hpp"
#include "read_stop.hpp"

namespace morvel {

// Reads records of (time, acceleration) from input that arrives in blocks of any size.
// Each record is read as by C's "%lf %lf \n": a record counts as soon as its time was read,
// with acceleration 0.0 when none follows. Reading stops at the end of the input, at text
// that is not a number where a time should be, or after MAX_SAMPLES records. Every counted
// acceleration is stored and added, in record order, to the running sums.
//
// feed() is the route of every record from the bytes to the store; start reading there.
class SampleReader {
  public:
    // Which record loop to use: the fastest this processor runs, or the one for any
    // processor (both read the same values; tests compare them).
    enum class ReadPath : std::uint8_t { best, portable };

    SampleReader(SampleStore& store, SignalStats& stats, ReadPath path = ReadPath::best) noexcept;

    // Reads the next block of input; call only while wants_more().
    void feed(std::span<const char> block);
    // The input has ended.
    void finish();

    bool wants_more() const noexcept { return expect_ != Expect::nothing; }
    // True if reading stopped at the capacity with at least one more record in the input.
    bool records_left_out() const noexcept { return records_left_out_; }
    // Why reading ended, and where; complete once wants_more() is false. The text is as far
    // as the blocks fed hold it: reading never goes on for it.
    ReadStop stop() const;
    // Where text begins that stopped reading, or that was not read as a number and may yet
    // turn out to have stopped it once later blocks or the end come (a number cut by the end
    // of the last block, a failed acceleration). An input read only once must note their line
    // and column while their block is at hand.
    std::array<std::optional<std::uint64_t>, 2> open_stop_offsets() const noexcept;

  private:
    enum class Expect : std::uint8_t {
        time,          // a record's time
        acceleration,  // the acceleration of a record whose time was read
        probe,         // reading is over at the capacity: is there one more record?
        nothing,
    };

    // The text where a conversion began, as far as it has been seen, in case the conversion
    // fails and reading stops there: from the first character the conversion looked at, up
    // to whitespace or STOP_TEXT_LENGTH bytes.
    struct StopText {
        std::uint64_t offset = 0;
        std::string bytes;
        bool open = false;  // it may go on in the next block

        void start(std::uint64_t at, const char* p, const char* end);
        void extend(const char* p, const char* end);
        // Goes on with `later`, text that begins within this one or right after it.
        void extend(const StopText& later);
    };

    bool last_acceleration_failed() const noexcept {
        return store_.count > 0 && failed_.record == store_.count - 1;
    }
    std::uint64_t offset_of(const char* p) const noexcept {
        return block_offset_ + static_cast<std::uint64_t>(p - block_);
    }
    const char* continue_cut_number(const char* p, const char* end);
    void take_number(double value);
    void take_failure(const StopText& text, std::uint64_t end);
    void end_reading(ReadEnd reason);

    SampleStore& store_;
    SignalStats& stats_;
    Isa isa_;
    Expect expect_ = Expect::time;
    bool records_left_out_ = false;

    const char* block_ = nullptr;     // the block being read
    std::uint64_t block_offset_ = 0;  // where it starts in the input

    // A number cut by the end of the last block: its characters so far, and its text.
    bool in_number_ = false;
    NumberAccumulator accumulator_;
    StopText cut_text_;

    // The last acceleration that was text that is not a number: its record, the text, and
    // where the failed conversion ended.
    struct FailedAcceleration {
        std::int32_t record = -1;
        StopText text;
        std::uint64_t end = 0;
    } failed_;

    ReadEnd reason_ = ReadEnd::input_end;
    StopText stop_text_;  // for ReadEnd::not_a_number
};

struct ReadReport {
    os::ErrorCode error = 0;        // why reading failed, 0 if the input was read to its end
    bool records_left_out = false;  // the input held more than MAX_SAMPLES records
    ReadStop stop;                  // why reading ended, when it did not fail
    // For ReadEnd::not_a_number, where the text begins; nothing if that could not be found
    // (a file that gave other bytes when read again).
    std::optional<TextPosition> stop_position;
    // The first bytes read (HEAD_BYTES of them, or all the input if shorter), for what the
    // front end says about the file's form.
    std::string head;
};

// Reads the run's input file into its sample store, in blocks of READ_BLOCK bytes: small
// enough for a block to stay in the processor's near caches between the copy and the scan
// (measured 1.5-2 ms faster on 2,000,000 records than 1 MiB blocks).
inline constexpr std::size_t READ_BLOCK = std::size_t{64} << 10;
ReadReport read_samples(AnalysisRun& run);

// Mean and population standard deviation from the running sums; removes the mean from the
// samples in place; finds the extremes (starting from 0) and the highest excursion in sigma.
void compute_statistics(SampleStore& store, SignalStats& stats);
inline void compute_statistics(AnalysisRun& run) {
    compute_statistics(run.samples, run.stats);
}

}  // namespace morvel
