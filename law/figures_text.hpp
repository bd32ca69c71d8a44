// peak_law's report on standard output: the "# NAME = VALUE" lines of a recording's figures,
// then the table of the laws per bin, which gnuplot and awk read as it is.
#pragma once

#include <string>

#include "law/recording_figures.hpp"

namespace morvel::law {

// The report of the figures of the data file `name` (as messages show it).
std::string figures_text(const std::string& name, const RecordingFigures& figures);

}  // namespace morvel::law
