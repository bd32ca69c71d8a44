// The file dialogue: instructions, the input file name, and the two files.
#pragma once

#include <optional>
#include <string>

#include "app/analysis_run.hpp"
#include "front/console.hpp"

namespace morvel {

inline constexpr const char* OUTPUT_NAME = "morvel.out";

enum class OpenOutcome {
    opened,                 // both files are open; the output file is empty
    opened_without_output,  // the input is open; the output file could not be created (the
                            // line on standard error says where and what to do)
    input_failed,           // the input could not be opened; the output file was not touched
    output_failed,          // the input is the output file itself, which is not touched
};

// Where the input file's name comes from.
struct NameSource {
    // The name given on the command line (a file dropped onto the program), taken whole at
    // the first prompt as if typed there; without it the name is read from standard input.
    std::optional<std::string> given;
    // After a name that does not open, prompt for another rather than end the run: in a
    // console of the program's own (os::has_own_console) the window would close on the
    // user, who could not type the name again.
    bool ask_again = false;
};

// Prints the instructions, takes the input file name, opens the input file for reading and
// creates (or empties) the output file, leaving both in `run`. The output file is touched
// only once the input has opened, and never when it is the input file itself.
OpenOutcome open_files(AnalysisRun& run, Console& console, const NameSource& source = {});

// Empties the output file again, as open_files left it, after a write of it failed: morvel.out
// is whole or empty.
void empty_output();

}  // namespace morvel
