// The stores of the analysis, each taken once at full size: the samples, their statistics and
// the peaks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/compiler.hpp"
#include "os/os.hpp"

namespace morvel {

inline constexpr std::int32_t MAX_SAMPLES = 2'000'000;
inline constexpr std::int32_t MAX_PEAKS = 50'000;

// Up to CAPACITY values and their count; every slot is 0.0 until written. The memory is taken
// once, at full size, and never grows.
template <std::int32_t CAPACITY>
struct ValueStore {
    os::ZeroArray values = os::allocate_zeroed(CAPACITY);
    std::int32_t count = 0;

    std::span<double> view() noexcept { return {values.get(), static_cast<std::size_t>(count)}; }
    std::span<const double> view() const noexcept {
        return {values.get(), static_cast<std::size_t>(count)};
    }
};

// Asks for values[i + 512], 4 KiB ahead, or the last value if that is nearer, for a pass
// that reads a store from its first value on: a store's values come from memory (a store
// filled from a file is larger than the caches), and the processor's own prefetching stops at
// every page's end. `values` must not be empty.
MORVEL_ALWAYS_INLINE void prefetch_ahead(std::span<const double> values, std::size_t i) noexcept {
    MORVEL_PREFETCH(values.data() + std::min(i + 512, values.size() - 1));
}

// Acceleration values in G, as read and later de-meaned in place.
using SampleStore = ValueStore<MAX_SAMPLES>;

struct SignalStats {
    double sum = 0.0;
    double sum_of_squares = 0.0;
    double mean = 0.0;
    double standard_deviation = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    double highest_sigma = 0.0;
};

// Absolute peak heights in the order they occur: in G after extraction, in sigma after
// normalisation.
using PeakStore = ValueStore<MAX_PEAKS>;

}  // namespace morvel
