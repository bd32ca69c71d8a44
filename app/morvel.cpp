// morvel: peak statistics of an acceleration time history.
//
// One start performs one analysis: banner, file dialogue, reading and statistics, peaks,
// the density file, the report, and a wait for a key. The one argument it takes is the input
// file's name (a file dropped onto the program); "--help" or "/?" alone gives the usage. Exit
// status 0 after a complete run that read the whole input as pairs; 1 after any failure (input
// not opened, output not created or written, input not read to its end, report not written);
// 2 after a complete run that printed a notice on what it read (reading stopped at text that
// is not a number, no numbers, a lone time at the end, a line among the first that does not
// hold two numbers, a capacity reached, an offset that cost the running sums sigma's digits).
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "analysis/peaks.hpp"
#include "analysis/sigma_check.hpp"
#include "app/analysis_run.hpp"
#include "app/file_dialogue.hpp"
#include "front/advice.hpp"
#include "front/command_line.hpp"
#include "front/console.hpp"
#include "front/density_file.hpp"
#include "front/output_words.hpp"
#include "number/number_text.hpp"
#include "reader/first_lines.hpp"
#include "reader/read_stop.hpp"
#include "reader/samples.hpp"

namespace morvel {
namespace {

constexpr std::string_view PRESS_ANY_KEY = "\n Press any key to exit.\n";

constexpr std::string_view USAGE = R"(Usage: morvel [FILE]

Peak statistics of an acceleration time history. FILE is a text file of pairs of numbers,
time in s and acceleration in G; without FILE, morvel asks for its name ("Input filename")
and reads it from standard input. A file dropped onto morvel.exe is its FILE. morvel prints
the number of samples, the extremes, the standard deviation (sigma), the highest excursion and
the numbers of peaks above 3 and 4 sigma, and writes the probability density of the peak
heights to morvel.out in the working folder. It then waits for a key if the report goes to a
console. Started in a console window of its own (a double-click), it asks again for a name
that does not open.

Exit status: 0 the whole input was read as pairs; 1 a failure (the input did not open,
morvel.out or the report could not be written, the input could not be read to its end); 2 a
complete run with a notice on what it read.
)";

// The notices on what was read: a line among the first that holds other than two numbers, an
// acceleration counted as 0.0 G, where reading ended, and records left out. Whether any was
// given (after a read error only the last can be).
bool say_what_was_read(const ReadReport& read, const AnalysisRun& run) {
    bool noticed = false;
    if (read.error == 0) {
        const std::optional<OddLine> odd_line = find_odd_line(read.head);
        const std::optional<std::string> notices[] = {
            odd_line ? std::optional<std::string>(odd_line_notice(run.input_name, *odd_line))
                     : std::nullopt,
            counted_as_zero_notice(read, run.input_name),
            read_end_notice(read, run.input_name, run.samples.count)};
        for (const std::optional<std::string>& notice : notices) {
            if (notice) {
                report_problem(*notice);
                noticed = true;
            }
        }
    }
    if (read.records_left_out) {
        report_problem("only the first " + std::to_string(MAX_SAMPLES) + " records of " +
                       run.input_name + " were read; the rest was left out. " +
                       whole_recording_advice(run.input_name));
        noticed = true;
    }
    return noticed;
}

}  // namespace

namespace {

// The run's end: standard output closed, and a failure of a write to it or of its close said,
// with status 1; else `status`.
int end_run(Console& console, int status) {
    if (const os::ErrorCode error = console.close(); error != 0) {
        report_problem(standard_output_failure("the report", error));
        return 1;
    }
    return status;
}

}  // namespace

int run_analysis(const std::vector<std::string>& arguments) {
    Console console;
    if (arguments.size() == 1 && cli::asks_for_help(arguments[0])) {
        console.say(USAGE);
        return end_run(console, 0);
    }
    const auto run = std::make_unique<AnalysisRun>();
    int status = 0;
    bool noticed = false;  // a notice on what was read: status 2 unless a failure came

    NameSource source;
    source.ask_again = os::has_own_console();
    if (arguments.size() == 1) {
        source.given = arguments[0];
    } else if (arguments.size() > 1) {
        report_problem(arguments_notice(arguments.size()));
    }
    console.say("\n\n\n\n morvel, ver 1.0  July 15, 2003");
    console.say("\n\n by " MORVEL_AUTHOR " ");
    console.say("\n Email:  " MORVEL_CONTACT " ");

    const OpenOutcome opened = open_files(*run, console, source);
    if (opened != OpenOutcome::opened && opened != OpenOutcome::opened_without_output) {
        console.prompt_for_key(PRESS_ANY_KEY);
        return end_run(console, 1);
    }
    // Without morvel.out the figures are still worth having: the report shows them, and
    // ends by saying that morvel.out was not written.
    const bool output_open = opened == OpenOutcome::opened;
    if (!output_open) {
        status = 1;
    }

    // Records read from a file that another program cuts short meanwhile would be wrong.
    const std::string cut_short = run->input_name +
                                  " was cut short by another program while it was read; no "
                                  "figures are given (" +
                                  OUTPUT_NAME +
                                  (output_open ? " is left empty" : " is not written") +
                                  "): run morvel again once the file is complete";
    os::set_cut_short_notice(problem_line(cut_short));
    const ReadReport read = read_samples(*run);
    if (read.error != 0) {
        report_problem("could not read " + run->input_name + " to its end (" +
                       os::error_text(read.error) + "); the figures cover the records before");
        status = 1;
    }
    noticed = say_what_was_read(read, *run);
    compute_statistics(*run);
    const SignalStats& stats = run->stats;
    console.say("\n Total samples = " + std::to_string(run->samples.count) + " \n");
    console.say("\n minimum = " + format_number(stats.minimum) +
                "   maximum = " + format_number(stats.maximum) + "\n");
    console.say("\n Standard Deviation = " + format_number(stats.standard_deviation) + " \n");
    console.say("\n Highest Sigma = " + format_number(stats.highest_sigma) + " sigma\n");

    const bool peaks_left_out = extract_peaks(*run);
    // Told once the peaks are known: the counts and the densities are figures in sigma too.
    if (const std::optional<SigmaDoubt> doubt = sigma_in_doubt(run->samples, stats, run->peaks)) {
        report_problem(lost_sigma_notice(run->input_name, *doubt));
        noticed = true;
    }
    if (peaks_left_out) {
        report_problem("the peak store filled up at " + std::to_string(MAX_PEAKS) +
                       " peaks; later peaks were left out. " +
                       whole_recording_advice(run->input_name));
        noticed = true;
    }
    console.say("\n Total peaks = " + std::to_string(run->peaks.count) + " \n");
    normalise_peaks(*run);

    bool output_written = false;
    if (output_open) {
        if (const os::ErrorCode error = write_density_file(*run); error != 0) {
            // Whole or empty: the part that a failed write left is taken away again.
            empty_output();
            report_problem(output_not_written_notice(OUTPUT_NAME, error));
            status = 1;
        } else {
            output_written = true;
        }
    }

    for (const int height : REPORTED_HEIGHTS) {
        console.say("\n number of peaks > " + std::to_string(height) +
                    " sigma = " + std::to_string(count_above(*run, height)) + " \n");
    }
    if (output_written) {
        console.say("\n\n The output file is:  morvel.out \n");
        console.say("\n The file has two columns:  nsigma  & probability density \n\n");
    } else {
        console.say("\n\n The output file morvel.out was not written. \n\n");
    }
    console.prompt_for_key(PRESS_ANY_KEY);
    return end_run(console, status == 0 && noticed ? 2 : status);
}

}  // namespace morvel

int main(int argc, char** argv) {
    try {
        return morvel::run_analysis(morvel::os::arguments(argc, argv));
    } catch (const std::bad_alloc&) {
        morvel::report_problem("not enough memory for the sample and peak stores");
        return 1;
    }
}
