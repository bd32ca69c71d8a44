/*
 * Writes each problem to standard error as one line prefixed "morvel: ".
 */
#include "console.hpp"

#include <string>

namespace morvel {

void report_problem(std::string_view text) {
    std::string line = "morvel: ";
    line += text;
    line += '\n';
    os::write_standard_error(line);
}

}  // namespace morvel
