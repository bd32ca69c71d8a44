// morvel: peak statistics of an acceleration time history.
//
// One start performs one analysis: banner, file dialogue, reading and statistics, peaks,
// the density file, the report, and a wait for a key. Exit status 0 after a complete run that
// read the whole input as pairs; 1 after any failure (input not opened, output not created or
// written, input not read to its end, report not written); 2 after a complete run that printed
// a notice on what it read (reading stopped at text that is not a number, no numbers, a lone
// time at the end, a line among the first that does not hold two numbers, a capacity reached,
// an offset that cost the running sums sigma's digits).
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "advice.hpp"
#include "analysis_run.hpp"
#include "console.hpp"
#include "density_file.hpp"
#include "file_dialogue.hpp"
#include "first_lines.hpp"
#include "number_text.hpp"
#include "peaks.hpp"
#include "read_stop.hpp"
#include "samples.hpp"

namespace morvel {
namespace {

constexpr std::string_view PRESS_ANY_KEY = "\n Press any key to exit.\n";

}  // namespace

int run_analysis(bool arguments_given) {
    Console console;
    const auto run = std::make_unique<AnalysisRun>();
    int status = 0;
    bool noticed = false;  // a notice on what was read: status 2 unless a failure came

    if (arguments_given) {
        report_problem(arguments_notice());
    }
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
        if (const std::optional<OddLine> odd = find_odd_line(read.head)) {
            report_problem(odd_line_notice(run->input_name, *odd));
            noticed = true;
        }
        if (const std::optional<std::string> notice =
                counted_as_zero_notice(read, run->input_name)) {
            report_problem(*notice);
            noticed = true;
        }
        if (const std::optional<std::string> notice =
                read_end_notice(read, run->input_name, run->samples.count)) {
            report_problem(*notice);
            noticed = true;
        }
    }
    if (read.records_left_out) {
        report_problem("only the first " + std::to_string(MAX_SAMPLES) + " records of " +
                       run->input_name + " were read; the rest was left out. " +
                       whole_recording_advice(run->input_name));
        noticed = true;
    }
    compute_statistics(*run);
    const SignalStats& stats = run->stats;
    if (const std::optional<std::string> notice =
            lost_sigma_notice(run->input_name, run->samples, stats)) {
        report_problem(*notice);
        noticed = true;
    }
    console.say("\n Total samples = " + std::to_string(run->samples.count) + " \n");
    console.say("\n minimum = " + format_number(stats.minimum) +
                "   maximum = " + format_number(stats.maximum) + "\n");
    console.say("\n Standard Deviation = " + format_number(stats.standard_deviation) + " \n");
    console.say("\n Highest Sigma = " + format_number(stats.highest_sigma) + " sigma\n");

    if (extract_peaks(*run)) {
        report_problem("the peak store filled up at " + std::to_string(MAX_PEAKS) +
                       " peaks; later peaks were left out. " +
                       whole_recording_advice(run->input_name));
        noticed = true;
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
    return status == 0 && noticed ? 2 : status;
}

}  // namespace morvel

int main(int argc, char**) {
    try {
        return morvel::run_analysis(argc > 1);
    } catch (const std::bad_alloc&) {
        morvel::report_problem("not enough memory for the sample and peak stores");
        return 1;
    }
}
