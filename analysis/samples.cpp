#include "samples.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "first_lines.hpp"
#include "number_scan.hpp"
#include "record_loop.hpp"

namespace morvel {

SampleReader::SampleReader(SampleStore& store, SignalStats& stats, ReadPath path) noexcept
    : store_(store),
      stats_(stats),
      isa_(path == ReadPath::best && has_avx2() ? Isa::avx2 : Isa::portable) {}

// The route of every record, from the bytes of a block to the store.
void SampleReader::feed(std::span<const char> block) {
    block_ = block.data();
    const char* p = block_;
    const char* const end = p + block.size();
    if (in_number_) {
        // 1. A number cut by the end of the last block goes on here.
        p = continue_cut_number(p, end);
    }
    while (p < end && wants_more()) {
        // 2. The records that lie whole in the block, the common case, by the record loop.
        if (expect_ == Expect::time) {
            p = read_whole_records(store_, stats_, p, end, isa_);
            if (store_.count == MAX_SAMPLES) {
                expect_ = Expect::probe;
            }
        }
        // 3. Anything else one number at a time by the general scanner: numbers at the end
        // of the block, and text the record loop does not read. Times and the look past the
        // capacity are only checked: their value is never used.
        p = skip_space(p, end);
        if (p == end) {
            break;
        }
        double value = 0.0;
        const ScanResult result = expect_ == Expect::acceleration
                                      ? scan_number(p, end, false, value)
                                      : skip_number(p, end, false);
        if (result.status == ScanStatus::incomplete) {
            // 4. A number cut by the end of the block is put together as the next one comes.
            accumulator_.reset();
            for (const char* c = p; c < end; ++c) {
                accumulator_.push(*c);
            }
            cut_text_.start(offset_of(p), p, end);
            in_number_ = true;
            break;
        }
        if (result.status == ScanStatus::ok) {
            take_number(value);
        } else {
            StopText text;
            text.start(offset_of(p), p, end);
            take_failure(text, offset_of(result.ptr));
        }
        p = result.ptr;
    }
    block_offset_ += block.size();
}

const char* SampleReader::continue_cut_number(const char* p, const char* end) {
    while (p < end && accumulator_.push(*p)) {
        ++p;
    }
    cut_text_.extend(block_, end);
    if (p == end) {
        return p;  // it goes on in the next block
    }
    in_number_ = false;
    double value = 0.0;
    if (accumulator_.finish(value)) {
        take_number(value);
    } else {
        take_failure(cut_text_, offset_of(p));
    }
    return p;
}

void SampleReader::finish() {
    if (in_number_) {
        in_number_ = false;
        double value = 0.0;
        if (accumulator_.finish(value)) {
            take_number(value);
        } else {
            take_failure(cut_text_, block_offset_);
        }
    }
    switch (expect_) {
        case Expect::time:
            // The last record's acceleration was text that is not a number, and only
            // whitespace followed it: that text is where reading stopped.
            if (last_acceleration_failed()) {
                stop_text_ = failed_.text;
                end_reading(ReadEnd::not_a_number);
            } else {
                end_reading(ReadEnd::input_end);
            }
            return;
        case Expect::acceleration:
            // A time with no acceleration after it still counts.
            add_record(store_, stats_, 0.0);
            end_reading(ReadEnd::lone_time);
            return;
        case Expect::probe:
            end_reading(ReadEnd::capacity);
            return;
        case Expect::nothing:
            return;
    }
}

void SampleReader::take_number(double value) {
    switch (expect_) {
        case Expect::time:
            expect_ = Expect::acceleration;
            return;
        case Expect::acceleration:
            add_record(store_, stats_, value);
            expect_ = store_.count < MAX_SAMPLES ? Expect::time : Expect::probe;
            return;
        case Expect::probe:
            records_left_out_ = true;
            end_reading(ReadEnd::capacity);
            return;
        case Expect::nothing:
            return;
    }
}

void SampleReader::take_failure(const StopText& text, std::uint64_t end) {
    switch (expect_) {
        case Expect::time:
            // Reading stops. When the acceleration before failed too and ran into this text
            // without whitespace ("0 -x"), the text that is not a number begins there.
            if (last_acceleration_failed() && failed_.end == text.offset) {
                stop_text_ = failed_.text;
                stop_text_.extend(text);
            } else {
                stop_text_ = text;
            }
            end_reading(ReadEnd::not_a_number);
            return;
        case Expect::acceleration:
            // The record counts with 0.0; the text is kept in case reading stops right after.
            failed_ = {store_.count, text, end};
            take_number(0.0);
            return;
        case Expect::probe:
            end_reading(ReadEnd::capacity);
            return;
        case Expect::nothing:
            return;
    }
}

void SampleReader::end_reading(ReadEnd reason) {
    reason_ = reason;
    expect_ = Expect::nothing;
}

void SampleReader::StopText::start(std::uint64_t at, const char* p, const char* end) {
    offset = at;
    bytes.clear();
    open = true;
    extend(p, end);
}

void SampleReader::StopText::extend(const char* p, const char* end) {
    for (; open && p < end; ++p) {
        if (is_space(*p) || bytes.size() == STOP_TEXT_LENGTH) {
            open = false;
        } else {
            bytes += *p;
        }
    }
}

void SampleReader::StopText::extend(const StopText& later) {
    const std::uint64_t seen = offset + bytes.size();
    if (!open || later.offset > seen) {
        return;
    }
    const auto from = static_cast<std::size_t>(seen - later.offset);
    if (from < later.bytes.size()) {
        bytes.append(later.bytes, from,
                     STOP_TEXT_LENGTH - std::min(STOP_TEXT_LENGTH, bytes.size()));
    }
    open = later.open && bytes.size() < STOP_TEXT_LENGTH;
}

ReadStop SampleReader::stop() const {
    return {reason_, stop_text_.offset, stop_text_.bytes};
}

std::array<std::optional<std::uint64_t>, 2> SampleReader::open_stop_offsets() const noexcept {
    std::array<std::optional<std::uint64_t>, 2> offsets;
    if (reason_ == ReadEnd::not_a_number) {
        offsets[0] = stop_text_.offset;
        return offsets;
    }
    if (in_number_) {
        offsets[0] = cut_text_.offset;
    }
    if (last_acceleration_failed()) {
        offsets[1] = failed_.text.offset;
    }
    return offsets;
}

namespace {

// Where the text that stopped reading begins in `file`, and that text, read again from the
// file's start: the text is then whole, wherever the blocks of the first reading cut it.
// Nothing if the file does not give the bytes up to `offset` again.
struct PlaceInFile {
    TextPosition position;
    std::string text;
};

std::optional<PlaceInFile> place_in_file(os::File& file, std::uint64_t offset,
                                         std::span<char> buffer) {
    PlaceInFile place;
    std::uint64_t at = 0;  // the offset of the next byte read
    for (;;) {
        const os::File::ReadResult got = file.read(buffer);
        if (got.bytes == 0) {
            break;
        }
        std::span<const char> block = buffer.first(got.bytes);
        if (at < offset) {
            const auto before =
                static_cast<std::size_t>(std::min<std::uint64_t>(offset - at, block.size()));
            place.position = position_after(place.position, block.first(before));
            at += before;
            block = block.subspan(before);
        }
        for (const char c : block) {
            if (is_space(c) || place.text.size() == STOP_TEXT_LENGTH) {
                return place;
            }
            place.text += c;
        }
        at += block.size();
    }
    if (at < offset) {
        return std::nullopt;
    }
    return place;
}

}  // namespace

ReadReport read_samples(AnalysisRun& run) {
    ReadReport report;
    SampleReader reader(run.samples, run.stats);
    const auto buffer = std::make_unique_for_overwrite<char[]>(READ_BLOCK);
    // Where reading stopped is told by line and column. A file is read a second time for
    // them, and only if reading stops at text that is not a number; an input that cannot be
    // read again (a pipe) has the line feeds of each block counted as it is read, and the
    // places where reading may yet turn out to have stopped noted while their block is at hand.
    const bool read_again = run.input.rewind();
    LineCounter lines;
    while (reader.wants_more()) {
        const os::File::ReadResult got = run.input.read({buffer.get(), READ_BLOCK});
        if (got.bytes == 0) {
            report.error = got.error;  // a read error ends the input where it happened
            reader.finish();
            break;
        }
        const std::span<const char> block(buffer.get(), got.bytes);
        if (report.head.size() < HEAD_BYTES) {
            report.head.append(block.data(),
                               std::min(block.size(), HEAD_BYTES - report.head.size()));
        }
        if (!read_again) {
            lines.count(block);
        }
        reader.feed(block);
        if (!read_again) {
            lines.keep(reader.open_stop_offsets());
        }
    }
    report.records_left_out = reader.records_left_out();
    report.stop = reader.stop();
    if (report.stop.reason == ReadEnd::not_a_number && report.error == 0) {
        if (!read_again) {
            report.stop_position = lines.position_of(report.stop.offset);
        } else if (run.input.rewind()) {
            if (const std::optional<PlaceInFile> place =
                    place_in_file(run.input, report.stop.offset, {buffer.get(), READ_BLOCK})) {
                report.stop_position = place->position;
                report.stop.text = place->text;
            }
        }
    }
    return report;
}

void compute_statistics(SampleStore& store, SignalStats& stats) {
    const double n = static_cast<double>(store.count);
    stats.mean = stats.sum / n;
    const double variance = stats.sum_of_squares / n - stats.mean * stats.mean;
    stats.standard_deviation = std::sqrt(variance);

    // Four running extremes, over every fourth sample each, then combined: a sample replaces
    // an extreme only if strictly beyond it, so the result is the same value, bit for bit, as
    // one pass would give (equal values other than zeros have equal bits, and no zero of
    // either sign replaces the starting 0.0). Four let the comparisons overlap.
    const double mean = stats.mean;
    double minimum[4] = {0.0, 0.0, 0.0, 0.0};
    double maximum[4] = {0.0, 0.0, 0.0, 0.0};
    const std::span<double> samples = store.view();
    std::size_t i = 0;
    for (; i + 4 <= samples.size(); i += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const double sample = samples[i + lane] - mean;
            samples[i + lane] = sample;
            maximum[lane] = sample > maximum[lane] ? sample : maximum[lane];
            minimum[lane] = sample < minimum[lane] ? sample : minimum[lane];
        }
    }
    for (; i < samples.size(); ++i) {
        const double sample = samples[i] - mean;
        samples[i] = sample;
        maximum[0] = sample > maximum[0] ? sample : maximum[0];
        minimum[0] = sample < minimum[0] ? sample : minimum[0];
    }
    for (std::size_t lane = 1; lane < 4; ++lane) {
        maximum[0] = maximum[lane] > maximum[0] ? maximum[lane] : maximum[0];
        minimum[0] = minimum[lane] < minimum[0] ? minimum[lane] : minimum[0];
    }
    stats.minimum = minimum[0];
    stats.maximum = maximum[0];
    const double highest =
        std::fabs(maximum[0]) < std::fabs(minimum[0]) ? std::fabs(minimum[0]) : maximum[0];
    stats.highest_sigma = highest / stats.standard_deviation;
}

}  // namespace morvel
