// The state of morvel's one run: the two files, the input name, the stores and the
// statistics, and each phase of the run on it. Nothing in it is released before the run ends.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/peaks.hpp"
#include "analysis/sample_sink.hpp"
#include "analysis/statistics.hpp"
#include "analysis/stores.hpp"
#include "front/density_file.hpp"
#include "os/os.hpp"
#include "reader/samples.hpp"

namespace morvel {

struct AnalysisRun {
    os::File input;
    os::File output;
    std::string input_name;
    SampleStore samples;
    SignalStats stats;
    PeakStore peaks;
};

// The input read into the sample store, with the running sums.
inline ReadReport read_samples(AnalysisRun& run) {
    SampleSink sink(run.samples, run.stats);
    return read_records(run.input, sink);
}

inline void compute_statistics(AnalysisRun& run) {
    compute_statistics(run.samples, run.stats);
}

inline bool extract_peaks(AnalysisRun& run) {
    return extract_peaks(run.samples.view(), run.peaks);
}

inline void normalise_peaks(AnalysisRun& run) {
    normalise_peaks(run.peaks, run.stats.standard_deviation);
}

// The density of the run's peaks (in sigma) written to morvel.out, which is then closed.
inline os::ErrorCode write_density_file(AnalysisRun& run) {
    return write_density_file(run.output, run.peaks);
}

inline std::int32_t count_above(const AnalysisRun& run, double threshold) {
    return count_above(run.peaks, threshold);
}

}  // namespace morvel
