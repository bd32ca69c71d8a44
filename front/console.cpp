/*
 * Builds the one-line problem message, with the morvel prefix and a line end, and writes it to
 * standard error.
 */
#include "front/console.hpp"

#include <string>

namespace morvel {

std::string problem_line(std::string_view text) {
    std::string line = "morvel: ";
    line += text;
    line += '\n';
    return line;
}

void report_problem(std::string_view text) {
    os::write_standard_error(problem_line(text));
}

}  // namespace morvel
