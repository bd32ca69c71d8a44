#include "file_dialogue.hpp"

#include <optional>
#include <string>

#include "advice.hpp"

namespace morvel {

OpenOutcome open_files(AnalysisRun& run, Console& console) {
    console.say("\n The base input file must contain two columns: \n");
    console.say(" time(sec)  accel(G)    \n");
    console.say("\n The program will remove the mean from the input data. \n");
    console.say(" \n An error message will occur if the file does not exist.\n");
    console.say(" Input filename \n");

    const std::optional<os::TypedName> name = os::read_name();
    run.input_name = name ? name->text : "";
    os::Opened input = os::open_input(run.input_name);
    if (!input.file.is_open()) {
        console.say("\n Failed to open file: " + run.input_name + " \n");
        if (!name) {
            report_problem("no input file name was given");
        } else if (name->quoted && name->text.empty()) {
            report_problem(
                "no input file name was given: the quotes hold nothing; type the name "
                "between them");
        } else {
            // A name that ended at a blank may have been meant to go on: the rest of its line,
            // left unread so far, tells.
            const std::string rest = name->quoted ? ""
                                     : name->rest ? *name->rest
                                                  : os::read_rest_of_name_line();
            report_problem("cannot open " + run.input_name + ": " + os::error_text(input.error) +
                           blank_in_name_advice(run.input_name, rest));
        }
        return OpenOutcome::input_failed;
    }
    run.input = std::move(input.file);
    console.say("\n File: " + run.input_name + " opened. \n");

    // Creating the output would empty the input before it is read.
    if (os::is_same_file(run.input, OUTPUT_NAME)) {
        console.say(std::string("\n Failed to create output file: ") + OUTPUT_NAME + " \n");
        report_problem(std::string("the input file is ") + OUTPUT_NAME +
                       " itself, which this run would overwrite; copy it to another name first");
        return OpenOutcome::output_failed;
    }
    os::Opened output = os::create_output(OUTPUT_NAME);
    if (!output.file.is_open()) {
        console.say(std::string("\n Failed to create output file: ") + OUTPUT_NAME + " \n");
        report_problem(std::string("cannot create ") + OUTPUT_NAME + ": " +
                       os::error_text(output.error));
        return OpenOutcome::output_failed;
    }
    run.output = std::move(output.file);
    return OpenOutcome::opened;
}

}  // namespace morvel
