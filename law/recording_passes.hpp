// peak_law's reading of one data file, in passes that store no sample: the file opened (and
// refused where it cannot be read twice), pass 1's running sums, then the shape
// (measure_shape), each later pass seeing its records through pass 1's sums again: one file
// read once as it was gives the same records, bit for bit, and the same size and time of
// writing as at the start, or there are no figures.
#pragma once

#include <optional>
#include <string>

#include "law/whole_recording.hpp"
#include "os/os.hpp"
#include "reader/samples.hpp"

namespace morvel::law {

// The data file opened for the passes, or why not (the message, naming `name`).
struct DataFile {
    os::Opened input;
    std::optional<std::string> failure;
};
// Opens `data`; refuses standard input ("-"), a pipe, a terminal or a device, which cannot be
// read twice.
DataFile open_data(const std::string& data, const std::string& name);

struct Passes {
    SumsPass sums;
    ReadReport first;                       // how pass 1 read the file
    std::optional<MeasuredShape> measured;  // the shape, when there are records
    std::optional<std::string> failure;     // why there are no figures, naming the file
};
// Reads `input` (named `name` in messages) in passes. Between pass 1 and the others it waits
// at the test gate that the environment variable `test_gate` names (os::wait_at_test_gate).
// A file cut short while a view of it is mapped ends the process with a line naming it.
Passes read_passes(os::File& input, const std::string& name, const char* test_gate);

}  // namespace morvel::law
