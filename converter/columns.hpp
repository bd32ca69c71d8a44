// The columns taken from the data (choose_columns, in pairs_lib.hpp), and how the report names
// one.
#pragma once

#include <string>

#include "converter/converter.hpp"

namespace morvel::converter {

// "column 2", and its name in brackets where the header names the columns.
std::string named_column(const Layout& layout, int column);

}  // namespace morvel::converter
