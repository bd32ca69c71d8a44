// morvel: peak statistics of an acceleration time history.
//
// One start performs one analysis: banner, file dialogue, reading and statistics, peaks,
// the density file, the report, and a wait for a key. Exit status 0 after a complete run,
// 1 after any failure (input not opened, output not created or written, input not read to
// its end, report not written).
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "analysis_run.hpp"
#include "console.hpp"
#include "density_file.hpp"
#include "file_dialogue.hpp"
#include "number_text.hpp"
#include "peaks.hpp"
#include "read_stop.hpp"
#include "samples.hpp"

namespace morvel {
namespace {

constexpr std::string_view PRESS_ANY_KEY = "\n Press any key to exit.\n";

// One line on standard error when reading ended somewhere other than after the last whole
// record, where the figures would look plausible all the same.
void report_read_end(const ReadReport& read, const std::string& name, std::int32_t records) {
    switch (read.stop.reason) {
        case ReadEnd::not_a_number: {
            // The byte from the start, should the file not give its bytes again for the line.
            const std::string place =
                read.stop_position ? "line " + std::to_string(read.stop_position->line) +
                                         ", column " + std::to_string(read.stop_position->column)
                                   : "byte " + std::to_string(read.stop.offset + 1);
            report_problem("reading of " + name + " stopped at " + place + ", where \"" +
                           printable(read.stop.text) + "\" is not a number; " +
                           std::to_string(records) + " records were read");
            return;
        }
        case ReadEnd::lone_time:
            report_problem("the last record of " + name +
                           " has a time but no acceleration; it counts as 0.0 G");
            return;
        case ReadEnd::input_end:
            if (records == 0) {
                report_problem(name + " holds no numbers");
            }
            return;
        case ReadEnd::capacity:
            return;
    }
}

}  // namespace

int run_analysis() {
    Console console;
    const auto run = std::make_unique<AnalysisRun>();
    int status = 0;

    console.say("\n\n\n\n morvel, ver 1.0  July 15, 2003");
    console.say("\n\n by " MORVEL_AUTHOR " ");
    console.say("\n Email:  " MORVEL_CONTACT " ");

    if (open_files(*run, console) != OpenOutcome::opened) {
        console.prompt_for_key(PRESS_ANY_KEY);
        return 1;
    }

    // Records read from a file that another program cuts short meanwhile would be wrong.
    const std::string cut_short = run->input_name +
                                  " was cut short by another program while it was read; no "
                                  "figures are given (" +
                                  OUTPUT_NAME +
                                  " is left empty): run morvel again once the file "
                                  "is complete";
    os::set_cut_short_notice(problem_line(cut_short));
    const ReadReport read = read_samples(*run);
    if (read.error != 0) {
        report_problem("could not read " + run->input_name + " to its end (" +
                       os::error_text(read.error) + "); the figures cover the records before");
        status = 1;
    } else {
        report_read_end(read, run->input_name, run->samples.count);
    }
    if (read.records_left_out) {
        report_problem("only the first " + std::to_string(MAX_SAMPLES) + " records of " +
                       run->input_name + " were read; the rest was left out");
    }
    compute_statistics(*run);
    const SignalStats& stats = run->stats;
    console.say("\n Total samples = " + std::to_string(run->samples.count) + " \n");
    console.say("\n minimum = " + format_number(stats.minimum) +
                "   maximum = " + format_number(stats.maximum) + "\n");
    console.say("\n Standard Deviation = " + format_number(stats.standard_deviation) + " \n");
    console.say("\n Highest Sigma = " + format_number(stats.highest_sigma) + " sigma\n");

    if (extract_peaks(*run)) {
        report_problem("the peak store filled up at " + std::to_string(MAX_PEAKS) +
                       " peaks; later peaks were left out");
    }
    console.say("\n Total peaks = " + std::to_string(run->peaks.count) + " \n");
    normalise_peaks(*run);

    if (const os::ErrorCode error = write_density_file(*run); error != 0) {
        report_problem(std::string("could not write ") + OUTPUT_NAME + ": " +
                       os::error_text(error));
        status = 1;
    }

    console.say("\n number of peaks > 3 sigma = " + std::to_string(count_above(*run, 3.0)) + " \n");
    console.say("\n number of peaks > 4 sigma = " + std::to_string(count_above(*run, 4.0)) + " \n");
    console.say("\n\n The output file is:  morvel.out \n");
    console.say("\n The file has two columns:  nsigma  & probability density \n\n");
    console.prompt_for_key(PRESS_ANY_KEY);

    if (console.output_error() != 0) {
        report_problem(std::string("could not write the report to standard output: ") +
                       os::error_text(console.output_error()));
        status = 1;
    }
    return status;
}

}  // namespace morvel

int main() {
    try {
        return morvel::run_analysis();
    } catch (const std::bad_alloc&) {
        morvel::report_problem("not enough memory for the sample and peak stores");
        return 1;
    }
}
