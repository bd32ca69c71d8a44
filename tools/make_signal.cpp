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

namespace {

using namespace morvel::signal;
namespace cli = morvel::cli;

constexpr std::string_view USAGE = R"(Usage: make_signal [OPTION]...
Write a synthetic acceleration time history: one "time acceleration" record per line
(time in seconds, acceleration in G). The same options always give the same output.

Signal:
  --kind KIND         narrowband (default): Gaussian white noise through two cascaded
                        resonators at the centre frequency, each with quality factor Q;
                      broadband: Gaussian white noise;
                      sine: a sine wave, optionally with Gaussian white noise;
                      bimodal: the sum of two independent narrowband noises of equal
                        strength, centred at the frequency and at 4 times it
                        (irregularity factor near 0.75: clearly broadband)
  --records N         number of records (default 20000)
  --rate HZ           samples per second (default 1000)
  --seed N            seed of the noise, 0 to 18446744073709551615 (default 1)
  --rms G             RMS about the offset (default 1); narrowband and broadband are
                        scaled so the written records have exactly this RMS; for sine,
                        the RMS of the sine wave alone (amplitude = RMS * sqrt 2)
  --offset G          DC offset added to every acceleration (default 0)
  --frequency HZ      centre frequency (narrowband), frequency (sine), below rate/2
                        (default rate/50); for bimodal the lower centre, below rate/8
                        (default rate/100: 25 samples per cycle of the upper band)
  --q Q               quality factor of each resonator, 0.5 to 10000 (default 12.5);
                        pole radius exp(-pi * frequency / (Q * rate))
  --noise G           RMS of white noise added to a sine (default 0)

Text:
  --format STYLE      fixed (default): a fixed number of decimals, like 0.0010 -0.035360;
                      sci: significant digits in exponent form, like 1.234567e-03;
                      general: significant digits, exponent form only when needed,
                        like %g (17 digits by default: every bit of the double)
  --precision N       decimals (fixed, default 6) or significant digits (sci, default 7;
                        general, default 17); at most 40
  --time-decimals N   decimals of the time in fixed style (default: one more than the
                        rate needs, 4 at 1000 samples per second)
  --crlf              end lines with CR LF instead of LF
  --output FILE       write to FILE instead of standard output ("-": standard output)

  --help              show this help and exit

Exit status: 0 on success, 1 if the output cannot be written, 2 on bad usage.

Examples:
  make_signal --kind narrowband --records 20000 --seed 7 --output narrowband.txt
  make_signal --kind sine --frequency 5 --noise 0.1 --offset 0.05 --records 1000
  make_signal --kind bimodal --records 600000 --seed 3 --output bimodal.txt
)";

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
    line.option("--kind", [&signal](std::string_view kind) {
        if (kind == "narrowband") {
            signal.kind = Kind::narrowband;
        } else if (kind == "broadband") {
            signal.kind = Kind::broadband;
        } else if (kind == "sine") {
            signal.kind = Kind::sine;
        } else if (kind == "bimodal") {
            signal.kind = Kind::bimodal;
        } else {
            throw cli::UsageError{"--kind must be narrowband, broadband, sine or bimodal, not '" +
                                  std::string(kind) + "'"};
        }
    });
    line.option("--records", [&signal](std::string_view text) {
        signal.records = cli::whole_value<std::int64_t>("--records", text, 0, 1'000'000'000'000);
    });
    line.option("--rate", [&signal](std::string_view text) {
        signal.rate = cli::real_value("--rate", text, 1e-6, 1e12);
    });
    line.option("--seed", [&signal](std::string_view text) {
        signal.seed = cli::whole_value<std::uint64_t>("--seed", text, 0, UINT64_MAX);
    });
    line.option("--rms", [&signal](std::string_view text) {
        signal.rms = cli::real_value("--rms", text, 0.0, LARGEST_LEVEL);
    });
    line.option("--offset", [&signal](std::string_view text) {
        signal.offset = cli::real_value("--offset", text, -LARGEST_LEVEL, LARGEST_LEVEL);
    });
    line.option("--frequency", [&signal](std::string_view text) {
        signal.frequency = cli::real_value("--frequency", text, 0.0, 1e12);
        if (signal.frequency == 0.0) {
            throw cli::UsageError{"--frequency must be above 0"};
        }
    });
    line.option("--q", [&signal](std::string_view text) {
        signal.q = cli::real_value("--q", text, 0.5, 10'000.0);
    });
    line.option("--noise", [&signal](std::string_view text) {
        signal.noise = cli::real_value("--noise", text, 0.0, LARGEST_LEVEL);
    });
    line.option("--format", [&settings](std::string_view style) {
        if (style == "fixed") {
            settings.format.style = NumberStyle::fixed;
        } else if (style == "sci") {
            settings.format.style = NumberStyle::scientific;
        } else if (style == "general") {
            settings.format.style = NumberStyle::general;
        } else {
            throw cli::UsageError{"--format must be fixed, sci or general, not '" +
                                  std::string(style) + "'"};
        }
    });
    line.option("--precision", [&settings](std::string_view text) {
        settings.precision = cli::whole_value<int>("--precision", text, 0, MAX_PRECISION);
    });
    line.option("--time-decimals", [&settings](std::string_view text) {
        settings.format.time_decimals =
            cli::whole_value<int>("--time-decimals", text, 0, MAX_PRECISION);
    });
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
            cli::CommandLine line("make_signal", USAGE);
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
