// peak_law: whether the peaks of a whole recording follow the Gaussian law of that very
// signal. It reads the file in passes without storing its samples (law/recording_passes.hpp),
// computes the laws and the figures (law/recording_figures.hpp) and prints them
// (law/figures_text.hpp); optionally the density in morvel.out's format and an SVG picture.
//
// Exit status: 0 laws written, 1 the data cannot be read or give no law, 2 bad usage, 3 laws
// written after a notice (where reading stopped, sigma's digits, rho, no ranges, moments).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/shown_text.hpp"
#include "front/advice.hpp"
#include "front/command_line.hpp"
#include "front/density_file.hpp"
#include "front/output_set.hpp"
#include "law/density_svg.hpp"
#include "law/figures_text.hpp"
#include "law/recording_figures.hpp"
#include "law/recording_passes.hpp"
#include "tools/peak_law_usage.hpp"

namespace {

using namespace morvel;

// The laws were written after a notice on standard error.
constexpr int STATUS_NOTICE = 3;

// The environment variable that names the FIFO where the tests pause peak_law between its
// passes (os::wait_at_test_gate).
constexpr char TEST_GATE[] = "PEAK_LAW_TEST_GATE";

int fail(const std::string& message) {
    os::write_standard_error("peak_law: " + message + "\n");
    return 1;
}

struct Options {
    std::string data;
    std::optional<std::string> density;
    std::optional<std::string> svg;
};

// The notices on the reading and on the figures, in the order they are said.
std::vector<std::string> notices_of(const law::Passes& passes, const law::RecordingFigures& figures,
                                    const std::optional<std::string>& read_notice,
                                    const std::string& name) {
    std::vector<std::string> notices;
    if (const std::optional<std::string> counted = counted_as_zero_notice(passes.first, name)) {
        notices.push_back(*counted);
    }
    if (read_notice) {
        notices.push_back(*read_notice);
    }
    for (const std::string& notice : law::figure_notices(figures, name)) {
        notices.push_back(notice);
    }
    if (const std::optional<std::string> no_ranges = law::no_ranges_notice(figures, name)) {
        notices.push_back(*no_ranges);
    }
    return notices;
}

int run(const Options& options, const cli::CommandLine& line, Console& console) {
    // The name as messages and the report show it: a control character cannot break a line.
    const std::string name = shown_text(options.data);
    if (options.density && options.svg && os::same_output(*options.density, *options.svg)) {
        return line.usage_error("--density and --svg name the same file");
    }
    law::DataFile data = law::open_data(options.data, name);
    if (data.failure) {
        return fail(*data.failure);
    }
    for (const std::optional<std::string>& output : {options.density, options.svg}) {
        if (output && os::is_same_file(data.input.file, output->c_str())) {
            const std::string shown = shown_text(*output);
            return line.usage_error("'" + shown + "' is the data file " + name +
                                    ", which writing would destroy");
        }
    }
    // The outputs before the passes: a name that cannot be written is refused at once.
    OutputSet outputs("peak_law");
    std::optional<std::size_t> density;
    std::optional<std::size_t> picture;
    if ((options.density && !(density = outputs.open(*options.density, os::LineEnds::platform))) ||
        (options.svg && !(picture = outputs.open(*options.svg, os::LineEnds::platform)))) {
        return 1;
    }
    const law::Passes passes = law::read_passes(data.input.file, name, TEST_GATE);
    if (passes.failure) {
        return fail(*passes.failure);
    }
    // Where reading ended, when that was not after the last whole record: said with what to
    // do, as morvel says it; with no records at all there is no law to give.
    const std::optional<std::string> read_notice =
        read_end_notice(passes.first, name, passes.sums.records());
    if (passes.sums.records() == 0) {
        return fail(*read_notice + " There is no law to give.");
    }
    const law::MeasuredShape& measured = *passes.measured;
    if (const std::optional<std::string> why = law::no_law(measured, name)) {
        return fail(*why);
    }
    const law::Shape& shape = measured.shape;
    const law::RecordingFigures figures =
        law::recording_figures(passes.sums.sigma(), measured.used, shape);
    if (density) {
        outputs.write(*density, density_text(density_rows(shape.bins, shape.peaks)));
    }
    if (picture) {
        outputs.write(*picture, law::density_svg(law::density_picture(figures, name)));
    }
    if (!outputs.commit()) {
        return 1;
    }
    const std::vector<std::string> notices = notices_of(passes, figures, read_notice, name);
    std::vector<std::string> lines = notices;
    if (const std::optional<std::string> whole = law::whole_recording_line(shape, name)) {
        lines.push_back(*whole);
    }
    for (const std::string& notice : lines) {
        os::write_standard_error("peak_law: " + notice + "\n");
    }
    // A failure is told when standard output is closed.
    console.say(law::figures_text(name, figures));
    return notices.empty() ? 0 : STATUS_NOTICE;
}

// What memory that ran out left undone: the laws and the files asked for (their files beside
// are gone by then, removed as the stack unwound).
std::string not_done(const Options& options) {
    std::string text =
        options.data.empty() ? "" : " to find the laws of " + shown_text(options.data);
    if (options.density && options.svg) {
        text += "; " + shown_text(*options.density) + " and " + shown_text(*options.svg) +
                " were not written";
    } else if (options.density || options.svg) {
        text += "; " + shown_text(options.density ? *options.density : *options.svg) +
                " was not written";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    return cli::run_tool(
        "peak_law", "the laws",
        [&](Console& console) {
            cli::CommandLine line("peak_law", PEAK_LAW_USAGE);
            for (const std::string_view name :
                 {std::string_view("--density"), std::string_view("--svg")}) {
                line.option(name, [&options, name](std::string_view file) {
                    if (file.empty()) {
                        throw cli::UsageError{std::string(name) + " needs a file name"};
                    }
                    (name == "--svg" ? options.svg : options.density) = std::string(file);
                });
            }
            if (const std::optional<int> status = line.parse(argc, argv, console)) {
                return *status;
            }
            const std::vector<std::string>& files = line.operands();
            if (files.size() != 1) {
                return line.usage_error(files.empty() ? "no data file was given"
                                                      : "one data file at most, not " +
                                                            std::to_string(files.size()));
            }
            options.data = files.front();
            if (options.data.empty()) {
                return line.usage_error("the data file name is empty");
            }
            return run(options, line, console);
        },
        [&] { return not_done(options); });
}
