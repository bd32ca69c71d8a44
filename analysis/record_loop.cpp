// The record loop reads the text a window at a time, in stages:
//   1. token_starts finds where every token of the window starts (token_starts.hpp);
//   2. records are read from those starts, while both numbers of a record are followed by
//      whitespace: 2a takes plain short numbers and only parses them, 2b takes every such
//      number by the whole route of read_number (number_route.hpp);
//   3. from the first record stage 2 cannot read, the general scanner (number_scan.hpp)
//      reads one record at a time, until a record ends at whitespace; stage 2 then resumes at
//      the next token start.
// Every record read goes through add_records, in record order.
#include "record_loop.hpp"

#include <algorithm>
#include <cstdint>

#include "number_route.hpp"
#include "number_scan.hpp"
#include "token_starts.hpp"

namespace morvel {
namespace {

// A window of 4 KiB: its token starts stay in the nearest cache while they are read.
constexpr std::ptrdiff_t WINDOW = 4096;
// Characters read past a window's end: the whitespace masks go up to 63 past it, and a
// number starting in the window is read with SHORT_NUMBER_READ characters.
constexpr std::ptrdiff_t LOOK_AHEAD = 64;
static_assert(LOOK_AHEAD >= SHORT_NUMBER_READ);

// A window of text and the starts of its tokens, from stage 1. A window starts at whitespace or
// where reading began, and stage 2 reads its records from the starts as long as every number
// it reads is followed by whitespace: such a number is one whole token, so the token after it
// begins the next number, and records are pairs of starts, starts[k] and starts[k + 1].
struct Window {
    const char* base;             // the window's first character; starts count from here
    const char* end;              // the first character after the window
    const std::uint32_t* starts;  // the offsets of the token starts in the window
    std::size_t count;            // how many there are
};

// Where stage 2a or 2b stopped.
struct ShortRun {
    std::size_t next;     // the index of the token start of the next record's time
    std::size_t records;  // the records read, their accelerations in the store's next slots
    const char* end;      // the end of the last record read (whitespace follows)
};

// Stage 2a: reads records of plain short numbers (no exponent) from the token start
// window.starts[k] on, parsing their accelerations into `parsed`, and stops at the first
// record of any other form, at the last whole pair of starts of the window, or after `room`
// records. The loop makes no call and converts nothing (add_records does): it keeps few values
// in registers and many records in flight. Most data is of this form, and this loop alone
// reads it 9 % faster than 2b would (26.1 ms against 28.4 ms for 2,000,000 records).
template <Isa ISA>
MORVEL_ALWAYS_INLINE ShortRun read_plain_records(const Window window, std::size_t k,
                                                 Decimal* parsed, std::size_t room,
                                                 const char* last_end) noexcept {
    std::size_t records = 0;
    while (k + 1 < window.count && records < room) {
        const char* const time = window.base + window.starts[k];
        const char* const acceleration = window.base + window.starts[k + 1];
        if (skip_short_number<false>(time) == nullptr) {
            break;
        }
        const char* const acceleration_end =
            parse_short_number<ISA, false>(acceleration, parsed[records]);
        if (acceleration_end == nullptr) {
            break;
        }
        last_end = acceleration_end;
        ++records;
        k += 2;
    }
    return {k, records, last_end};
}

// Stage 2b: reads records of numbers of any form followed by whitespace, by the whole route of
// read_number, writing their accelerations to `values`; stops as stage 2a does, at text that
// is not a number, and at a number glued to the next one.
template <Isa ISA>
MORVEL_ALWAYS_INLINE ShortRun read_spaced_records(const Window window, std::size_t k,
                                                  const char* text_end, double* values,
                                                  std::size_t room, const char* last_end) noexcept {
    std::size_t records = 0;
    while (k + 1 < window.count && records < room) {
        const char* const time = window.base + window.starts[k];
        const char* const acceleration = window.base + window.starts[k + 1];
        if (check_number(time, text_end) == nullptr) {
            break;
        }
        const char* const acceleration_end =
            read_number<ISA>(acceleration, text_end, values[records]);
        if (acceleration_end == nullptr || !is_space(*acceleration_end)) {
            break;
        }
        last_end = acceleration_end;
        ++records;
        k += 2;
    }
    return {k, records, last_end};
}

// Reads one record at `p` with the general scanner: the time is only checked. Returns the end
// of the acceleration, or nullptr unless both numbers lie whole in the text before `end`.
const char* read_record(const char* p, const char* end, double& acceleration) noexcept {
    const ScanResult time = skip_number(skip_space(p, end), end, false);
    if (time.status != ScanStatus::ok) {
        return nullptr;
    }
    const ScanResult scanned = scan_number(skip_space(time.ptr, end), end, false, acceleration);
    return scanned.status == ScanStatus::ok ? scanned.ptr : nullptr;
}

// Where stage 3 stopped.
struct OneByOneRun {
    const char* end;  // the end of the last record read, or where the stage began
    bool at_space;    // a record ended at whitespace there: the token starts apply again
};

// Stage 3: reads records at `p` one at a time with the general scanner until one ends at
// whitespace. Stops before, at a record that is not whole in the text or not two numbers, or
// at the capacity. Out of line: it is seldom taken, and stage 2a's registers stay free of it.
MORVEL_NEVER_INLINE OneByOneRun read_records_one_by_one(SampleStore& store, SignalStats& stats,
                                                        const char* p, const char* end) noexcept {
    do {
        if (store.count == MAX_SAMPLES) {
            return {p, false};
        }
        double acceleration = 0.0;
        const char* const next = read_record(p, end, acceleration);
        if (next == nullptr) {
            return {p, false};
        }
        add_record(store, stats, acceleration);
        p = next;
    } while (!is_space(*p));
    return {p, true};
}

template <Isa ISA>
MORVEL_ALWAYS_INLINE const char* read_records(SampleStore& store, SignalStats& stats, const char* p,
                                              const char* end) noexcept {
    std::uint32_t starts[token_start_room(WINDOW)];
    // Accelerations of a window, parsed and converted: a record takes at least four characters.
    double values[WINDOW / 4 + 1];
    Decimal parsed[WINDOW / 4 + 1];
    while (store.count < MAX_SAMPLES) {
        // A window ends LOOK_AHEAD before the end of the text, so that everything the stages
        // read lies in the text. The last characters are left to stage 3 alone.
        if (end - p <= LOOK_AHEAD) {
            const OneByOneRun last = read_records_one_by_one(store, stats, p, end);
            p = last.end;
            if (!last.at_space) {
                return p;
            }
            continue;
        }
        // Stage 1, for the window from p: at whitespace after the last record read, or where
        // reading began.
        const char* const window_end = p + std::min(WINDOW, end - p - LOOK_AHEAD);
        const Window window{p, window_end, starts, token_starts<ISA>(p, window_end, starts)};
        // The token start of the next record's time: every record before it has been read.
        std::size_t k = 0;
        for (;;) {
            // Stage 2a, and 2b from the first record 2a cannot read.
            const auto room = static_cast<std::size_t>(MAX_SAMPLES - store.count);
            const ShortRun plain = read_plain_records<ISA>(window, k, parsed, room, p);
            add_records(store, stats, std::span<const Decimal>(parsed, plain.records));
            ShortRun run = plain;
            if (plain.next + 1 < window.count && plain.records < room) {
                run = read_spaced_records<ISA>(window, plain.next, end, values,
                                               room - plain.records, plain.end);
                add_records(store, stats, std::span<const double>(values, run.records));
            }
            k = run.next;
            p = run.end;
            // The window is done when no whole pair of starts is left, unless it held no record
            // at all (only whitespace, or one long token): stage 3 then reads on from its start.
            if (k + 1 >= window.count && p != window.base) {
                break;
            }
            // Stage 3.
            const OneByOneRun one_by_one = read_records_one_by_one(store, stats, p, end);
            p = one_by_one.end;
            if (!one_by_one.at_space) {
                return p;
            }
            if (p >= window.end) {
                break;
            }
            // Resume at the first token start after the records read.
            const auto offset = static_cast<std::uint32_t>(p - window.base);
            while (k < window.count && window.starts[k] < offset) {
                ++k;
            }
        }
    }
    return p;
}

MORVEL_FLATTEN const char* read_records_portable(SampleStore& store, SignalStats& stats,
                                                 const char* p, const char* end) noexcept {
    return read_records<Isa::portable>(store, stats, p, end);
}

#if defined(MORVEL_AVX2)
MORVEL_FLATTEN MORVEL_TARGET_AVX2 const char* read_records_avx2(SampleStore& store,
                                                                SignalStats& stats, const char* p,
                                                                const char* end) noexcept {
    return read_records<Isa::avx2>(store, stats, p, end);
}
#endif

}  // namespace

const char* read_whole_records(SampleStore& store, SignalStats& stats, const char* p,
                               const char* end, Isa isa) {
#if defined(MORVEL_AVX2)
    if (isa == Isa::avx2) {
        return read_records_avx2(store, stats, p, end);
    }
#endif
    (void)isa;
    return read_records_portable(store, stats, p, end);
}

}  // namespace morvel
