// The signal statistics, from the running sums the reader kept and the samples as read.
#pragma once

#include "analysis/stores.hpp"

namespace morvel {

// Mean and population standard deviation from the running sums; removes the mean from the
// samples in place; finds the extremes (starting from 0) and the highest excursion in sigma.
void compute_statistics(SampleStore& store, SignalStats& stats);

}  // namespace morvel
