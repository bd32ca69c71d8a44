// morvel.out: the peak density as text.
#pragma once

#include <span>
#include <string>

#include "analysis/density.hpp"
#include "analysis/stores.hpp"
#include "os/os.hpp"

namespace morvel {

// The text of the density file: a first line for the real 0 and the integer 0, then
// "centre density" for each row, every number as format_number writes it.
std::string density_text(std::span<const DensityRow> rows);

// Writes the density of `peaks` (in sigma) to `output` and closes it. Returns 0, or the error
// of the write or the close that failed.
os::ErrorCode write_density_file(os::File& output, const PeakStore& peaks);

}  // namespace morvel
