#include "analysis/statistics.hpp"

#include <cmath>
#include <cstddef>
#include <span>

#include "analysis/running_sums.hpp"

namespace morvel {

void compute_statistics(SampleStore& store, SignalStats& stats) {
    const RunningSums sums{stats.sum, stats.sum_of_squares};
    stats.mean = sums.mean(store.count);
    stats.standard_deviation = sums.standard_deviation(store.count, stats.mean);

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
        prefetch_ahead(samples, i);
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
