/*
 * Stores each acceleration taken in the next sample slot and adds it, in order, to the running
 * sums in the statistics.
 */
#include "analysis/sample_sink.hpp"

#include <cstddef>

#include "analysis/running_sums.hpp"

namespace morvel {

// Nothing checks room() here, so callers must pass at most that many accelerations.
void SampleSink::take(std::span<const double> accelerations) {
    double* const slots = store_.values.get() + store_.count;
    RunningSums sums{stats_.sum, stats_.sum_of_squares};
    for (std::size_t i = 0; i < accelerations.size(); ++i) {
        slots[i] = accelerations[i];
        sums.add(accelerations[i]);
    }
    stats_.sum = sums.sum;
    stats_.sum_of_squares = sums.sum_of_squares;
    store_.count += static_cast<std::int32_t>(accelerations.size());
}

}  // namespace morvel
