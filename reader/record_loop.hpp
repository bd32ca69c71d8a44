// The record loop: the quick reading of the records that lie whole in a block of text, the
// common case. SampleReader (samples.hpp) leaves it everything else: numbers cut by the end
// of a block, text that is not a number, the end of the input.
#pragma once

#include <cstdint>

#include "common/compiler.hpp"
#include "reader/record_sink.hpp"

namespace morvel {

// Where the record loop stopped: after the last record read, or where it began.
struct WholeRecords {
    const char* end;
    std::int64_t records;  // the records handed to the sink
};

// Reads the records that lie whole in [p, end), up to the sink's room, into the sink, and
// returns where reading stopped. The record there (if any) is not whole in the text, is not
// two numbers, or is past the sink's room;
// it is for the general reading to decide. `isa` chooses the instructions used
// (Isa::avx2 only if has_avx2()); both read the same values.
WholeRecords read_whole_records(RecordSink& sink, const char* p, const char* end, Isa isa);

}  // namespace morvel
