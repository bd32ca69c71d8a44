// The record loop: the quick reading of the records that lie whole in a block of text, the
// common case. SampleReader (samples.hpp) leaves it everything else: numbers cut by the end
// of a block, text that is not a number, the end of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "analysis_run.hpp"
#include "compiler.hpp"
#include "decimal.hpp"

namespace morvel {

// The acceleration of a record as the readers give it: its value, or a short number parsed
// for exact conversion.
inline double value_of(double acceleration) noexcept {
    return acceleration;
}
MORVEL_ALWAYS_INLINE double value_of(const Decimal& acceleration) noexcept {
    return exact_value(acceleration);
}

// Adds records with the given accelerations: stores each in the next slot and adds it, in
// record order, to the running sum and sum of squares. Every record is added here. One loop
// converts, stores and sums, so that the conversions overlap the chain of additions.
template <class Acceleration>
MORVEL_ALWAYS_INLINE void add_records(SampleStore& store, SignalStats& stats,
                                      std::span<const Acceleration> accelerations) noexcept {
    double* const slots = store.values.get() + store.count;
    double sum = stats.sum;
    double sum_of_squares = stats.sum_of_squares;
    for (std::size_t i = 0; i < accelerations.size(); ++i) {
        const double acceleration = value_of(accelerations[i]);
        slots[i] = acceleration;
        sum += acceleration;
        sum_of_squares += acceleration * acceleration;  // the correctly rounded square
    }
    stats.sum = sum;
    stats.sum_of_squares = sum_of_squares;
    store.count += static_cast<std::int32_t>(accelerations.size());
}

inline void add_record(SampleStore& store, SignalStats& stats, double acceleration) noexcept {
    add_records(store, stats, std::span<const double>(&acceleration, 1));
}

// Reads the records that lie whole in [p, end), up to the capacity, into the store and the
// sums, and returns where reading stopped: after the last record read, or where it began. The
// record there (if any) is not whole in the text, is not two numbers, or is past the capacity;
// it is for the general reading to decide. `isa` chooses the instructions used
// (Isa::avx2 only if has_avx2()); both read the same values.
const char* read_whole_records(SampleStore& store, SignalStats& stats, const char* p,
                               const char* end, Isa isa);

}  // namespace morvel
