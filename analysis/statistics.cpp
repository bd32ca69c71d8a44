#include "analysis/statistics.hpp"

#include <cmath>
#include <cstddef>
#include <span>

#include "analysis/peaks.hpp"
#include "analysis/running_sums.hpp"

namespace morvel {

void compute_statistics(SampleStore& store, SignalStats& stats) {
    const RunningSums sums{stats.sum, stats.sum_of_squares};
    stats.mean = sums.mean(store.count);
    stats.standard_deviation = sums.standard_deviation(store.count, stats.mean);

    // Four running extremes, over every fourth sample each, then combined (the same values,
    // bit for bit, as one pass would give): four let the comparisons overlap.
    const double mean = stats.mean;
    Extremes lanes[4];
    const std::span<double> samples = store.view();
    std::size_t i = 0;
    for (; i + 4 <= samples.size(); i += 4) {
        prefetch_ahead(samples, i);
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const double sample = samples[i + lane] - mean;
            samples[i + lane] = sample;
            lanes[lane].add(sample);
        }
    }
    for (; i < samples.size(); ++i) {
        const double sample = samples[i] - mean;
        samples[i] = sample;
        lanes[0].add(sample);
    }
    for (std::size_t lane = 1; lane < 4; ++lane) {
        lanes[0].add(lanes[lane]);
    }
    stats.minimum = lanes[0].minimum;
    stats.maximum = lanes[0].maximum;
    stats.highest_sigma = lanes[0].highest() / stats.standard_deviation;
}

}  // namespace morvel
