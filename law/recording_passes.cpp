/*
 * Opens a data file that can be read more than once and reads it in passes that keep no samples.
 * Pass 1 fills the running sums. measure_shape then drives each later pass, and every one recounts
 * its records against pass 1's sums. A read error, or a file that changes between readings, leaves
 * a failure message instead of figures. open_data's rewind test refuses input that cannot go back
 * to its start.
 */
#include "law/recording_passes.hpp"

namespace morvel::law {

DataFile open_data(const std::string& data, const std::string& name) {
    if (data == "-") {
        return {{},
                "'-' would be standard input, which cannot be read twice: give the name of a "
                "file"};
    }
    DataFile opened{os::open_input(data), std::nullopt};
    os::File& file = opened.input.file;
    // A file that opens but cannot rewind cannot be read a second time.
    if (!file.is_open()) {
        opened.failure = "cannot read " + name + ": " + os::error_text(opened.input.error);
    } else if (!file.rewind()) {
        // The null device reads as empty but cannot go back: it is no data file either.
        opened.failure = os::is_device(file)
                             ? "cannot read " + name + ": " + os::error_text(os::IS_A_DEVICE)
                             : name +
                                   " is a pipe or a terminal, not a file: the data are read "
                                   "twice, so save them to a file first";
    }
    return opened;
}

Passes read_passes(os::File& input, const std::string& name, const char* test_gate) {
    os::set_cut_short_notice("peak_law: " + name +
                             " was cut short by another program while it was read; no figures "
                             "are given: run peak_law again once the file is complete\n");
    // The stamp taken before pass 1; any later pass that finds a different one means the file
    // changed while it was read.
    const std::optional<os::FileStamp> stamp_before = os::stamp(input);
    Passes passes;
    passes.first = read_records(input, passes.sums);
    if (passes.first.error != 0) {
        passes.failure = "cannot read " + name + ": " + os::error_text(passes.first.error);
        return passes;
    }
    // No records: measured stays empty, and this is not a failure.
    if (passes.sums.records() == 0) {
        return passes;
    }
    os::wait_at_test_gate(test_gate);
    // measure_shape calls this once per later pass. Setting failure makes it return false, which
    // ends the passes.
    passes.measured = measure_shape(passes.sums, [&](ShapePass& pass) {
        Recounted recounted(pass);
        const ReadReport read = read_records(input, recounted);
        if (read.error != 0) {
            passes.failure = "cannot read " + name + ": " + os::error_text(read.error);
        } else if (!recounted.sums().same_as(passes.sums) || os::stamp(input) != stamp_before) {
            passes.failure = name +
                             " was written by another program while it was read, so its two "
                             "readings differ; no figures are given: run peak_law again once "
                             "the file is complete";
        }
        return !passes.failure;
    });
    return passes;
}

}  // namespace morvel::law
