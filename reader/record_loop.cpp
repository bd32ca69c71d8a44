// The record loop reads the text a window at a time, in stages:
//   1. token_starts finds where every token of the window starts, and whether all of them are
//      plain numbers (token_starts.hpp);
//   2. records of short numbers, each followed by whitespace, are read from those starts and
//      parsed and converted as read_number's quick parse and exact conversion do
//      (number_route.hpp): in a window of plain numbers first by the checked loop (with AVX2
//      two records at a time), which need not look at the times; then by the plain loop (no
//      exponents) and, from the first record it cannot read, by the exponent loop;
//   3. from the first record stage 2 cannot read, records are read one at a time, the time
//      checked by the general scanner (number_scan.hpp) and the acceleration by the whole
//      route of read_number, until a record of short numbers ends at whitespace; stage 2 then
//      resumes at the next token start.
// Every record read goes to the sink, in record order: stage 2's a window's run at a time,
// converted in one loop just before.
#include "reader/record_loop.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "number/decimal.hpp"
#include "number/number_route.hpp"
#include "number/number_scan.hpp"
#include "reader/token_starts.hpp"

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
    const char* checked_end;      // stage 1 looked at the characters before this
    bool plain;  // every token followed by whitespace before checked_end is a plain number
};

// The most records a window holds: a record takes at least four characters.
constexpr std::size_t MOST_RECORDS = WINDOW / 4 + 1;

// A window's token starts and the accelerations that stage 2 parses from them. Stage 2 reads
// the starts and writes the values at the same pace, eight bytes a record. The processor
// matches each load against the stores before it by the low 12 bits of the address first, so a
// start read a few bytes (modulo 4 KiB) after the value just written waits for that value's
// whole computation; half a page apart, the two never meet.
struct Scratch {
    static constexpr std::size_t STARTS_BYTES = token_start_room(WINDOW) * sizeof(std::uint32_t);

    std::uint32_t starts[token_start_room(WINDOW)];
    char half_page_apart[(4096 + 2048 - STARTS_BYTES % 4096) % 4096];
    double values[MOST_RECORDS];
};
static_assert(offsetof(Scratch, values) % 4096 == 2048);

// Where a loop of stage 2 stopped.
struct ShortRun {
    std::size_t next;     // the index of the token start of the next record's time
    std::size_t records;  // the records read, their accelerations parsed or converted
    const char* end;      // the end of the last record read (whitespace follows)
};

// Stage 2: reads records from the token start window.starts[k] on, parsing their
// accelerations into `parsed`, and stops at the first record that is not two short numbers
// whose values exact arithmetic gives (without EXPONENTS: two plain numbers, with no
// exponent), or at the last whole pair of starts of the window. The loop makes no call and
// converts nothing (add_records does): it keeps few values in registers and many records in
// flight.
template <Isa ISA, bool EXPONENTS>
MORVEL_ALWAYS_INLINE ShortRun short_record_loop(const Window window, std::size_t k, double* values,
                                                const char* last_end) noexcept {
    std::size_t records = 0;
    Decimal parsed;
    while (k + 1 < window.count) {
        const char* const time = window.base + window.starts[k];
        const char* const acceleration = window.base + window.starts[k + 1];
        if (skip_short_number<EXPONENTS>(time) == nullptr) {
            break;
        }
        const char* const acceleration_end =
            parse_short_number<ISA, EXPONENTS>(acceleration, parsed);
        if (acceleration_end == nullptr || (EXPONENTS && !is_exact(parsed))) {
            break;
        }
        values[records] = exact_value(parsed);
        last_end = acceleration_end;
        ++records;
        k += 2;
    }
    return {k, records, last_end};
}

// Stage 2, the checked loop, in a window of plain numbers (stage 1 checked every token): the
// times need no look (a plain number of any length is a time, and the whitespace after it,
// before the acceleration, was looked at), and each acceleration only the parse of its digits.
// Stops at the first record whose acceleration is longer than 15 characters or is followed by
// whitespace that stage 1 did not look at, or whose digits the portable path cannot combine.
template <Isa ISA>
MORVEL_ALWAYS_INLINE ShortRun checked_record_loop(const Window window, std::size_t k,
                                                  double* values, const char* last_end) noexcept {
    std::size_t records = 0;
    while (k + 1 < window.count) {
        const char* const acceleration = window.base + window.starts[k + 1];
        const detail::NumberBody body = detail::NumberBody::at(acceleration);
        std::uint64_t mantissa = 0;
        if (!body.followed_by_space(body.length) ||
            acceleration + body.length >= window.checked_end ||
            !detail::short_digits<ISA>(acceleration, body.sign, body.point_at(), body.length,
                                       mantissa)) {
            break;
        }
        // At most 15 digits and a power of 0 to -14: exact_value gives the correctly rounded
        // value.
        values[records] = exact_value({mantissa, -body.fraction_digits(), body.negative});
        last_end = acceleration + body.length;
        ++records;
        k += 2;
    }
    return {k, records, last_end};
}

#if defined(MORVEL_AVX2)
// The checked loop two records at a time, with AVX2: the two accelerations are classified and
// their digits combined in the halves of 256-bit vectors, which halves the vector work of a
// record (bench/results.md). Stops before the first pair of which the checked loop would not
// read both records; that loop then reads on one at a time.
MORVEL_TARGET_AVX2 inline ShortRun checked_pair_loop(const Window window, std::size_t k,
                                                     double* values,
                                                     const char* last_end) noexcept {
    std::size_t records = 0;
    while (k + 3 < window.count) {
        const char* const a = window.base + window.starts[k + 1];
        const char* const b = window.base + window.starts[k + 3];
        const simd::NumberClasses both = simd::number_classes_pair_avx2(a, b);
        const detail::NumberBody a_body = detail::NumberBody::of(
            a, {both.digit & 0xFFFF, both.point & 0xFFFF, both.space & 0xFFFF});
        const detail::NumberBody b_body =
            detail::NumberBody::of(b, {both.digit >> 16, both.point >> 16, both.space >> 16});
        // The first acceleration ends before the second record's time.
        if (!a_body.followed_by_space(a_body.length) || !b_body.followed_by_space(b_body.length) ||
            b + b_body.length >= window.checked_end) {
            break;
        }
        std::uint64_t a_mantissa = 0;
        std::uint64_t b_mantissa = 0;
        simd::short_digits_pair_avx2(a, a_body.sign, a_body.point_at(), a_body.length, b,
                                     b_body.sign, b_body.point_at(), b_body.length, a_mantissa,
                                     b_mantissa);
        values[records] = exact_value({a_mantissa, -a_body.fraction_digits(), a_body.negative});
        values[records + 1] = exact_value({b_mantissa, -b_body.fraction_digits(), b_body.negative});
        last_end = b + b_body.length;
        records += 2;
        k += 4;
    }
    return {k, records, last_end};
}
#endif

// Stage 2: in a window of plain numbers the checked loop; then the plain loop and, from the
// first record it cannot read, the exponent loop, which takes exponents too. Most data has no
// exponent, and a loop of its own keeps fewer values in registers (measured faster:
// bench/results.md).
// At most `room` records are read: near the capacity, the window is cut short (so that the
// loops need no count of their own).
template <Isa ISA>
MORVEL_ALWAYS_INLINE ShortRun read_short_records(Window window, std::size_t k, double* values,
                                                 std::size_t room, const char* last_end) noexcept {
    window.count = std::min(window.count, k + 2 * room);
    ShortRun checked{k, 0, last_end};
    if (window.plain) {
#if defined(MORVEL_AVX2)
        if constexpr (ISA == Isa::avx2) {
            const ShortRun pairs = checked_pair_loop(window, k, values, last_end);
            checked =
                checked_record_loop<ISA>(window, pairs.next, values + pairs.records, pairs.end);
            checked.records += pairs.records;
        } else
#endif
        {
            checked = checked_record_loop<ISA>(window, k, values, last_end);
        }
        if (checked.next + 1 >= window.count) {
            return checked;
        }
    }
    const ShortRun plain =
        short_record_loop<ISA, false>(window, checked.next, values + checked.records, checked.end);
    if (plain.next + 1 >= window.count) {
        return {plain.next, checked.records + plain.records, plain.end};
    }
    const ShortRun more = short_record_loop<ISA, true>(
        window, plain.next, values + checked.records + plain.records, plain.end);
    return {more.next, checked.records + plain.records + more.records, more.end};
}

// Where stage 3 stopped.
struct OneByOneRun {
    const char* end;  // the end of the last record read, or where the stage began
    bool resumable;   // a record of short numbers ended at whitespace there
};

// Stage 3: reads records at `p` one at a time until a record of short numbers ends at
// whitespace, where stage 2 can take over again: the time is checked by the general scanner,
// the acceleration read by the whole route of read_number. Stops before, at a record that is
// not whole in the text or not two numbers, or at the capacity. Out of line, so that stage 2
// makes no call and keeps its registers (with the longer routes called in the exponent loop it was
// slower).
MORVEL_NEVER_INLINE OneByOneRun read_records_one_by_one(RecordSink& sink, const char* p,
                                                        const char* end, std::int64_t& records) {
    for (;;) {
        if (sink.room() <= 0) {
            return {p, false};
        }
        const char* const time = skip_space(p, end);
        const ScanResult time_read = read_number<Isa::portable, false>(time, end, false, nullptr);
        if (time_read.status != ScanStatus::ok) {
            return {p, false};
        }
        const char* const acceleration = skip_space(time_read.ptr, end);
        double value = 0.0;
        const ScanResult read = read_number<Isa::portable>(acceleration, end, false, &value);
        if (read.status != ScanStatus::ok) {
            return {p, false};
        }
        const char* const next = read.ptr;
        sink.take({&value, 1});
        ++records;
        p = next;
        if (is_space(*p) && time_read.ptr - time <= SHORT_NUMBER_LENGTH &&
            next - acceleration <= SHORT_NUMBER_LENGTH) {
            return {p, true};
        }
    }
}

template <Isa ISA>
MORVEL_ALWAYS_INLINE WholeRecords read_records(RecordSink& sink, const char* p, const char* end) {
    Scratch scratch;
    std::uint32_t* const starts = scratch.starts;
    double* const values = scratch.values;
    std::int64_t records = 0;
    while (sink.room() > 0) {
        // A window ends LOOK_AHEAD before the end of the text, so that everything the stages
        // read lies in the text. The last characters are left to stage 3 alone.
        if (end - p <= LOOK_AHEAD) {
            const OneByOneRun last = read_records_one_by_one(sink, p, end, records);
            p = last.end;
            if (!last.resumable) {
                return {p, records};
            }
            continue;
        }
        // Stage 1, for the window from p: at whitespace after the last record read, or where
        // reading began.
        const char* const window_end = p + std::min(WINDOW, end - p - LOOK_AHEAD);
        // The next window's text is asked for now: a mapped file's bytes come from memory, and
        // the processor's own prefetching stops at every page's end.
        const std::ptrdiff_t ahead = std::min(WINDOW, end - window_end);
        const TokenIndex index = token_starts<ISA>(p, window_end, starts, ahead);
        const Window window{p, window_end, starts, index.count, index.checked_end, index.plain};
        // The token start of the next record's time: every record before it has been read.
        std::size_t k = 0;
        for (;;) {
            // Stage 2.
            const auto room = static_cast<std::size_t>(
                std::min<std::int64_t>(sink.room(), static_cast<std::int64_t>(MOST_RECORDS)));
            const ShortRun run = read_short_records<ISA>(window, k, values, room, p);
            if (run.records > 0) {
                sink.take({values, run.records});
            }
            records += static_cast<std::int64_t>(run.records);
            k = run.next;
            p = run.end;
            // The window is done when no whole pair of starts is left, unless it held no record
            // at all (only whitespace, or one long token): stage 3 then reads on from its start.
            if (k + 1 >= window.count && p != window.base) {
                break;
            }
            // Stage 3.
            const OneByOneRun one_by_one = read_records_one_by_one(sink, p, end, records);
            p = one_by_one.end;
            if (!one_by_one.resumable) {
                return {p, records};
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
    return {p, records};
}

MORVEL_FLATTEN WholeRecords read_records_portable(RecordSink& sink, const char* p,
                                                  const char* end) {
    return read_records<Isa::portable>(sink, p, end);
}

#if defined(MORVEL_AVX2)
MORVEL_FLATTEN MORVEL_TARGET_AVX2 WholeRecords read_records_avx2(RecordSink& sink, const char* p,
                                                                 const char* end) {
    return read_records<Isa::avx2>(sink, p, end);
}
#endif

}  // namespace

WholeRecords read_whole_records(RecordSink& sink, const char* p, const char* end, Isa isa) {
#if defined(MORVEL_AVX2)
    if (isa == Isa::avx2) {
        return read_records_avx2(sink, p, end);
    }
#endif
    (void)isa;
    return read_records_portable(sink, p, end);
}

}  // namespace morvel
