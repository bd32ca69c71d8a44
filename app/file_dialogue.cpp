#include "app/file_dialogue.hpp"

#include <optional>
#include <string>

#include "front/advice.hpp"
#include "front/output_words.hpp"

namespace morvel {
namespace {

constexpr std::string_view NAME_PROMPT = " Input filename \n";

// Says why the input named `name` (nothing: none was given) did not open. A name typed without
// quotes that ended at a blank has the rest of its line read here, if it is still unread, to
// tell whether the name was meant to go on; `rest_read` tells whether that line has been read
// to its end.
void report_not_opened(const std::optional<os::TypedName>& name, bool given,
                       const std::string& input_name, os::ErrorCode error, bool& rest_read) {
    rest_read = !name || given || name->rest.has_value();
    if (!name) {
        report_problem("no input file name was given");
    } else if (given && name->text.empty()) {
        report_problem("no input file name was given: the argument is empty");
    } else if (name->quoted && name->text.empty()) {
        report_problem(
            "no input file name was given: the quotes hold nothing; type the name between them");
    } else {
        std::string rest;
        if (!name->quoted) {
            rest = name->rest ? *name->rest : os::read_rest_of_name_line();
            rest_read = true;
        }
        report_problem("cannot open " + input_name + ": " + os::error_text(error) +
                       blank_in_name_advice(input_name, rest));
    }
}

}  // namespace

OpenOutcome open_files(AnalysisRun& run, Console& console, const NameSource& source) {
    console.say("\n The base input file must contain two columns: \n");
    console.say(" time(sec)  accel(G)    \n");
    console.say("\n The program will remove the mean from the input data. \n");
    console.say(" \n An error message will occur if the file does not exist.\n");
    console.say(NAME_PROMPT);

    for (bool first = true;; first = false) {
        const bool given = first && source.given.has_value();
        std::optional<os::TypedName> name;
        if (given) {
            // Shown after the prompt, as the console would show it typed.
            console.say(*source.given + "\n");
            name = os::TypedName{*source.given, false, std::string()};
        } else {
            name = os::read_name();
        }
        run.input_name = name ? name->text : "";
        os::Opened input = os::open_input(run.input_name);
        if (input.file.is_open()) {
            run.input = std::move(input.file);
            break;
        }
        console.say("\n Failed to open file: " + run.input_name + " \n");
        bool rest_read = false;
        report_not_opened(name, given, run.input_name, input.error, rest_read);
        if (!source.ask_again || !name) {
            return OpenOutcome::input_failed;
        }
        // What followed a quoted name on its line is no next name.
        if (!rest_read) {
            os::read_rest_of_name_line();
        }
        console.say("\n" + std::string(NAME_PROMPT));
    }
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
        report_problem(output_not_created_notice(OUTPUT_NAME, os::working_folder(),
                                                 os::error_text(output.error)));
        return OpenOutcome::opened_without_output;
    }
    run.output = std::move(output.file);
    return OpenOutcome::opened;
}

void empty_output() {
    os::create_output(OUTPUT_NAME);
}

}  // namespace morvel
