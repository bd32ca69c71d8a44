// make_signal: writes a synthetic acceleration time history, one "time acceleration" record
// per line, to standard output or a file. The same options always give the same bytes.
//
// Exit status: 0 on success, 1 if the output cannot be written, 2 on bad usage.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/shown_text.hpp"
#include "front/command_line.hpp"
#include "front/output_set.hpp"
#include "os/os.hpp"
#include "signal/signal_gen.hpp"
#include "tools/make_signal_usage.hpp"

namespace {

using namespace morvel::signal;
namespace cli = morvel::cli;

struct Settings {
    SignalOptions signal;
    FormatOptions format;
    std::optional<int> precision;
    std::string output = "-";
};

constexpr double LARGEST_LEVEL = 1e100;  // keeps every value and its square finite

// The options into `settings`, by the shared rules of the command line.
void add_options(cli::CommandLine& line, Settings& settings) {
    SignalOptions& signal = settings.signal;
    line.flag("--crlf", [&settings] { settings.format.crlf = true; });
    line.choice<Kind>("--kind",
                      {{"narrowband", Kind::narrowband},
                       {"broadband", Kind::broadband},
                       {"sine", Kind::sine},
                       {"bimodal", Kind::bimodal}},
                      signal.kind);
    line.whole<std::int64_t>("--records", signal.records, 0, 1'000'000'000'000);
    line.real("--rate", signal.rate, 1e-6, 1e12);
    line.whole<std::uint64_t>("--seed", signal.seed, 0, UINT64_MAX);
    line.real("--rms", signal.rms, 0.0, LARGEST_LEVEL);
    line.real("--offset", signal.offset, -LARGEST_LEVEL, LARGEST_LEVEL);
    line.option("--frequency", [&signal](std::string_view text) {
        signal.frequency = cli::real_value("--frequency", text, 0.0, 1e12);
        if (signal.frequency == 0.0) {
            throw cli::UsageError{"--frequency must be above 0"};
        }
    });
    line.real("--q", signal.q, 0.5, 10'000.0);
    line.real("--noise", signal.noise, 0.0, LARGEST_LEVEL);
    line.choice<NumberStyle>("--format",
                             {{"fixed", NumberStyle::fixed},
                              {"sci", NumberStyle::scientific},
                              {"general", NumberStyle::general}},
                             settings.format.style);
    line.option("--precision", [&settings](std::string_view text) {
        settings.precision = cli::whole_value<int>("--precision", text, 0, MAX_PRECISION);
    });
    line.whole("--time-decimals", settings.format.time_decimals, 0, MAX_PRECISION);
    line.option("--output", [&settings](std::string_view name) {
        settings.output = name;
        if (settings.output.empty()) {
            throw cli::UsageError{"--output needs a file name"};
        }
    });
}

// What the options give together: the precision of the style, a frequency the rate can carry.
void check_settings(const std::vector<std::string>& operands, Settings& settings) {
    if (!operands.empty()) {
        throw cli::UsageError{"unexpected argument '" + operands.front() + "'"};
    }
    FormatOptions& format = settings.format;
    if (settings.precision) {
        if (*settings.precision == 0 && format.style != NumberStyle::fixed) {
            throw cli::UsageError{
                "--precision must be at least 1 significant digit for sci and general"};
        }
        format.precision = *settings.precision;
    } else {
        format.precision = format.style == NumberStyle::fixed        ? 6
                           : format.style == NumberStyle::scientific ? 7
                                                                     : 17;
    }
    const SignalOptions& signal = settings.signal;
    if (signal.kind != Kind::broadband && highest_frequency(signal) >= signal.rate / 2.0) {
        throw cli::UsageError{signal.kind == Kind::bimodal
                                  ? "--frequency must be below an eighth of the --rate for bimodal"
                                  : "--frequency must be below half the --rate"};
    }
}

int run(const Settings& settings, morvel::Console& console) {
    namespace os = morvel::os;
    // The bytes as they are, to a file or standard output alike, on every system: --crlf alone
    // decides the line ends. A file appears whole or not at all.
    const bool to_stdout = settings.output == "-";
    morvel::OutputSet outputs("make_signal");
    if (!to_stdout && !outputs.open(settings.output, os::LineEnds::as_written)) {
        return 1;
    }
    // A failure ends the writing; it is told when the output is committed or closed.
    write_signal(settings.signal, settings.format, [&](std::string_view chunk) {
        if (to_stdout) {
            console.put(chunk);
            return console.output_error() == 0;
        }
        return outputs.write(0, chunk);
    });
    if (to_stdout) {
        return console.output_error() == 0 ? 0 : 1;
    }
    return outputs.commit() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    return morvel::cli::run_tool(
        "make_signal", "the records",
        [&](morvel::Console& console) {
            cli::CommandLine line("make_signal", morvel::MAKE_SIGNAL_USAGE);
            add_options(line, settings);
            if (const std::optional<int> status = line.parse(argc, argv, console)) {
                return *status;
            }
            try {
                check_settings(line.operands(), settings);
            } catch (const cli::UsageError& error) {
                return line.usage_error(error.message);
            }
            return run(settings, console);
        },
        // The file beside the output is gone by then: run's outputs removed it on the way out.
        [&] {
            return settings.output == "-"
                       ? std::string()
                       : "; " + morvel::shown_text(settings.output) + " was not written";
        });
}
