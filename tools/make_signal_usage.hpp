// make_signal's help: the signals, the text of the records, the options.
#pragma once

#include <string_view>

namespace morvel {

// The help text of make_signal, which main hands to cli::CommandLine as its usage and which --help
// shows. It is a raw string literal, so its quotes, parentheses and line breaks stay as written;
// it starts right at "Usage:" and ends with a newline. Its stated bounds and defaults have to
// match the code: the --q range 0.5 to 10000 and the seed range up to UINT64_MAX are the limits
// given in add_options. The default precisions 6, 7 and 17 are the ones check_settings picks for
// fixed, sci and general. The frequency limits of rate/2, and rate/8 for bimodal, are what
// check_settings refuses past.
inline constexpr std::string_view MAKE_SIGNAL_USAGE = R"(Usage: make_signal [OPTION]...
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

}  // namespace morvel
