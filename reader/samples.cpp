#include "reader/samples.hpp"

#include <algorithm>
#include <memory>

#include "number/number_route.hpp"
#include "reader/first_lines.hpp"
#include "reader/record_loop.hpp"

namespace morvel {

SampleReader::SampleReader(RecordSink& sink, ReadPath path) noexcept
    : sink_(sink), isa_(path == ReadPath::best && has_avx2() ? Isa::avx2 : Isa::portable) {}

// The route of every record, from the bytes of a block to the sink.
void SampleReader::feed(std::span<const char> block) {
    block_ = block.data();
    const char* p = block_;
    const char* const end = p + block.size();
    if (in_number_) {
        // A number cut by the end of the last block goes on here.
        p = continue_cut_number(p, end);
    }
    while (p < end && wants_more()) {
        // The records that lie whole in the block, the common case: the record loop
        // (stages 1 to 3, record_loop.cpp).
        if (expect_ == Expect::time) {
            const WholeRecords whole = read_whole_records(sink_, p, end, isa_);
            p = whole.end;
            records_ += whole.records;
            if (sink_.room() <= 0) {
                expect_ = Expect::probe;
            }
        }
        // Anything else one number at a time by read_number: numbers at the end
        // of the block, and text the record loop does not read. Times and the look past the
        // sink's room are only checked: their value is never used.
        p = skip_space(p, end);
        if (p == end) {
            break;
        }
        double value = 0.0;
        const ScanResult result = expect_ == Expect::acceleration
                                      ? read_number<Isa::portable>(p, end, false, &value)
                                      : read_number<Isa::portable, false>(p, end, false, nullptr);
        if (result.status == ScanStatus::incomplete) {
            // A number cut by the end of the block is put together as the next one comes.
            accumulator_.reset();
            for (const char* c = p; c < end; ++c) {
                accumulator_.push(*c);
            }
            stops_.cut_begins(offset_of(p), p, end);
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
    stops_.cut_goes_on(block_, end);
    if (p == end) {
        return p;  // it goes on in the next block
    }
    in_number_ = false;
    stops_.cut_ends();
    double value = 0.0;
    if (accumulator_.finish(value)) {
        take_number(value);
    } else {
        take_failure(stops_.cut(), offset_of(p));
    }
    return p;
}

void SampleReader::finish() {
    if (in_number_) {
        in_number_ = false;
        stops_.cut_ends();
        double value = 0.0;
        if (accumulator_.finish(value)) {
            take_number(value);
        } else {
            take_failure(stops_.cut(), block_offset_);
        }
    }
    switch (expect_) {
        case Expect::time:
            end_reading(stops_.input_ended(records_));
            return;
        case Expect::acceleration:
            // A time with no acceleration after it still counts.
            add_record(0.0);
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
            add_record(value);
            expect_ = sink_.room() > 0 ? Expect::time : Expect::probe;
            return;
        case Expect::probe:
            records_left_out_ = true;
            end_reading(ReadEnd::capacity);
            return;
        case Expect::nothing:
            return;
    }
}

void SampleReader::add_record(double acceleration) {
    sink_.take({&acceleration, 1});
    ++records_;
}

void SampleReader::take_failure(const StopText& text, std::uint64_t end) {
    switch (expect_) {
        case Expect::time:
            stops_.time_failed(records_, text);
            end_reading(ReadEnd::not_a_number);
            return;
        case Expect::acceleration:
            stops_.acceleration_failed(records_, text, end);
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
    stops_.end(reason);
    expect_ = Expect::nothing;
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

ReadReport read_records(os::File& input, RecordSink& sink) {
    ReadReport report;
    SampleReader reader(sink);
    const auto buffer = std::make_unique_for_overwrite<char[]>(READ_BLOCK);
    // Where reading stopped is told by line and column. A file is read a second time for
    // them, and only if reading stops at text that is not a number; an input that cannot be
    // read again (a pipe) has the line feeds of each block counted as it is read, and the
    // places where reading may yet turn out to have stopped noted while their block is at hand.
    const bool read_again = input.rewind();
    LineCounter lines;
    // A file's bytes are read in place, a mapped view at a time; the rest (a pipe, a device,
    // or what a view could not give) is copied in blocks.
    os::FileMapping mapping(input);
    while (reader.wants_more()) {
        std::span<const char> block = mapping.next();
        if (block.empty()) {
            const os::File::ReadResult got = input.read({buffer.get(), READ_BLOCK});
            if (got.bytes == 0) {
                report.error = got.error;  // a read error ends the input where it happened
                reader.finish();
                break;
            }
            block = {buffer.get(), got.bytes};
        }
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
    report.pipe = os::is_pipe(input);
    if (report.error != 0) {
        return report;
    }
    // The line, the column and the whole text of a place, from the counted line feeds or from
    // the file read again.
    const auto locate = [&](std::uint64_t offset, std::string& text) {
        std::optional<TextPosition> position;
        if (!read_again) {
            position = lines.position_of(offset);
        } else if (input.rewind()) {
            if (const std::optional<PlaceInFile> place =
                    place_in_file(input, offset, {buffer.get(), READ_BLOCK})) {
                position = place->position;
                text = place->text;
            }
        }
        return position;
    };
    if (report.stop.counted_as_zero) {
        report.counted_as_zero_position =
            locate(report.stop.counted_as_zero->offset, report.stop.counted_as_zero->text);
    }
    if (report.stop.reason == ReadEnd::not_a_number) {
        report.stop_position = locate(report.stop.offset, report.stop.text);
    }
    return report;
}

}  // namespace morvel
