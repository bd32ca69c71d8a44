// Inputs and the figures they give, shared by the end-to-end tests.
#pragma once

#include <map>
#include <string>

#include "expected_text.hpp"

namespace morvel::e2e {

// What a morvel.out holds before a run that must not touch it.
inline constexpr const char* EARLIER_OUTPUT = "results of an earlier run\n";

// Accelerations 2 0 2 0: mean 1, sum of squares 8, 8/4 - 1 = 1, deviation 1; de-meaned
// 1 -1 1 -1: minimum -1, maximum 1, highest sigma 1; the trough at index 1 and the crest at
// index 2 are peaks of 1 sigma (the last sample never is one), both in bin 3 (0.75, 1]:
// 2/2*4 = 4.
inline constexpr const char* TWO_PEAKS_DATA = "0 2\n1 0\n2 2\n3 0\n";
inline const Report TWO_PEAKS_REPORT{4, "-1", "1", "1", "1", 2, 0, 0};
inline const std::map<int, std::string> TWO_PEAKS_DENSITIES{{3, "4"}};

// No samples: mean and deviation 0/0, no peaks, every density 0/0.
inline const Report NO_SAMPLES_REPORT{0, "0", "0", "nan", "nan", 0, 0, 0};

}  // namespace morvel::e2e
