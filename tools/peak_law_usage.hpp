// peak_law's help: what it reads, the laws and their ranges, its output and its options.
#pragma once

#include <string_view>

namespace morvel {

// The help text of peak_law, passed to cli::CommandLine in main and shown by --help. It is a raw
// string literal starting at "Usage:" and ending with a newline. The usage line names exactly one
// DATA operand, which main enforces by refusing zero, more than one, or an empty name. The
// --density and --svg entries match the two options main registers, each of which refuses an empty
// file name. The exit statuses it lists follow run: fail gives 1, and notices on standard error,
// each prefixed "peak_law: ", give STATUS_NOTICE, 3. Any change to a notice, bound or status in
// run must be made in this text too.
inline constexpr std::string_view PEAK_LAW_USAGE =
    R"(Usage: peak_law [--density FILE] [--svg FILE] DATA
Read the whole time history DATA (pairs of time and acceleration, read as morvel reads them,
of any length: past morvel's 2,000,000 records and 50,000 peaks too), find its peaks as
morvel does (every interior crest above 0 and trough below 0, by absolute height in sigma),
and print for each of the 26 bins that morvel writes ((k/4, (k+1)/4] sigma, centres 0.125 to
6.375) the average density of three peak-height laws over the bin:

  rayleigh   x exp(-x^2/2): the peaks of a narrowband Gaussian signal;
  rice       2 p(x) / (1 + alpha), Rice's law for a continuous Gaussian signal of
             irregularity factor alpha, with p(x) = e/sqrt(2 pi) exp(-x^2/(2 e^2))
                                + alpha x exp(-x^2/2) Phi(alpha x / e),
             e = sqrt(1 - alpha^2), Phi the standard normal distribution function.
             It fits a record sampled finely (20 samples or more per cycle of its highest
             frequency), not white noise sampled at its own rate;
  sampled    the law of the sampled Gaussian signal itself, at any sampling rate: a
             sample is a crest at height x with density phi(x) Phi2(h, h; rho),
             h = x sqrt((1 - r1) / (1 + r1)), rho = (r2 - r1^2) / (1 - r1^2), with r1 and r2
             the signal's correlations at lags 1 and 2 and Phi2 the bivariate normal
             distribution function; troughs mirror crests. White noise gives
             phi(x) Phi(x)^2; as the sampling gets fine the law tends to Rice's.
             1 - r1 and r2 come from the mean squares of the first and second differences
             of the de-meaned samples, which keep the digits that lag products lose.

alpha is the number of zero up-crossings per maximum of the de-meaned samples:
  - an up-crossing is a sample below 0 followed by one above 0; samples equal to 0 between
    them are skipped (-1 0 0 2 is one up-crossing, -1 0 -1 and 1 0 1 are none);
  - a maximum is a strict rise followed by a strict fall; equal samples between them are
    skipped, so a flat crest of equal samples is one maximum, whatever its sign; a crest at
    the very start or end of the record is none;
  - a record may end between an up-crossing and its maximum, which can give one more
    up-crossing than maxima: alpha is then taken as 1.

The laws describe Gaussian signals only: a kurtosis far from 3 or a skewness far from 0 says
the signal is not Gaussian, and no law need fit. Quantised data (few distinct values) have
ties, and every sample of a flat crest is one of morvel's peaks: they count more peaks, low
ones above all, than any continuous law.

The 95 % ranges come from the recording's own scatter. It is cut into 20 blocks of equal
length, and how the counts of peaks (above 3 and 4 sigma, in each bin) and the sums of a^2
and a^4 vary from block to block gives their scatter over the whole: clustered peaks (the
slowly moving envelope of a narrowband signal) count as the fewer independent ones they are
worth, and sigma's own error, measured on the same samples, is included (a count's response
to sigma times the scatter of the variance). Blocks miss the correlation across their ends,
so the scatter is widened by n'/(n' - 40), n' the recording's independent samples (printed
as independent_samples: as many independent samples as would give the scatter of sigma
seen), and by (t/z)^2 for 20 blocks. A count's range runs from the lower 2.5 % point of
clusters of equal size to the upper one of the negative binomial law of its mean and
variance, never narrower than the binomial range of independent peaks; a bin's range is
Clopper and Pearson's interval of its peaks divided by their dispersion (the bins below 1
sigma take at least the dispersion of all the peaks below 1 sigma, those above 2 sigma that
of the count above 3 sigma: their few peaks show their clusters poorly). The kurtosis of a
Gaussian signal like this one lies in gaussian_kurtosis (3 - 6/n' plus or minus the blocks'
scatter of the fourth Hermite polynomial of the samples); its crest factor in
gaussian_crest_factor (the largest of n samples from the rate at which the samples leave
+-c sigma, 2 T(c, sqrt((1 - r1)/(1 + r1))) a sample, T Owen's function, and the share of
those that begin a cluster, fitted to the blocks' largest samples, which count as
20 (n' - 20)/n' draws: short blocks share clusters across their ends).

They assume a stationary signal and blocks that outlast its memory. A recording that shows
otherwise has no ranges (they are nan, the picture has none, a notice says why and the
status is 3): one whose blocks span fewer than 10 cycles (zero up-crossings) on average,
one of fewer than 50 independent samples, or one whose neighbouring blocks' variances move
together (a correlation of 0.5 or more: its envelope moves slower than a block lasts).
Measured over 200 recordings of each kind and length (bench/results.md: white, coloured,
bimodal and narrowband noise of Q 12.5, 50 and 200, 2,000 to 2,000,000 records), each
range held the Gaussian law's value in at least 93 % of the recordings with ranges at
20,000, 200,000 and 2,000,000 records, but for narrowband noise of Q 200 (at 2,000,000
records: the kurtosis in 89.9 % over 200 recordings, 93.1 % over 600; at 20,000 records
only 2 recordings of 200 had ranges). A recording whose envelope outlasts its blocks can
pass the checks by chance: about one in ten narrowband recordings of Q 50 and 10,000 records
(one in six of Q 200 and 40,000) did, and their ranges held in 65 to 85 % only. Narrowband
noise of Q 12.5 has about 110 independent samples in 20,000 records and 820 in 200,000; of
Q 50, about 60 and 240.

Output, on standard output: comment lines "# NAME = VALUE": file, records, sigma (in G,
from the deviations of the samples from their mean; every figure below is measured with it),
running_sigma (in G, from the running sums, as morvel gives it), peaks, ties (peaks equal to
a neighbour: the samples of flat crests, as quantised data have them), up_crossings, maxima,
alpha, r1, r2 (17 significant digits), skewness, kurtosis, gaussian_kurtosis (the 95 % range
of a Gaussian signal like this one, two numbers), crest_factor (the largest |de-meaned
sample| in sigma; for a Gaussian signal it grows slowly with the length: about 4.5 for
100,000 independent samples, 5.4 for 10,000,000, less for a correlated signal),
gaussian_crest_factor (its 95 % range likewise), independent_samples, and for t = 3 and 4:
above_T (peaks above t sigma), expected_above_T (under the sampled law for this number of
peaks) and range_above_T (its 95 % range, two counts); then the line
"# centre rayleigh rice sampled", then 26 lines of four numbers separated by one blank: the
bin centre in sigma and the three bin averages in 1/sigma. gnuplot and awk read it as it is.

An offset far larger than the signal (gravity under a small vibration) costs running sums
their digits: when the two sigmas differ in their 9 printed digits, a notice on standard
error gives both, and says that morvel's figures and morvel.out are off and this program's
(and its --density) are measured with the samples' own sigma. A notice also says when rho,
estimated outside [-1, 1], was taken to the nearest end for the sampled law (a finely
sampled narrowband signal has rho near -1, and its estimate can fall a little past; a
signal of a few exact frequencies can put it far past), and when the signal has no sampled
law at all.

  --density FILE  also write the density of the peaks of the whole recording to FILE, in
                  the format of morvel.out. For a file within morvel's capacities it is
                  morvel.out byte for byte.
  --svg FILE      also draw the density against the three laws into FILE, an SVG picture
                  that any web browser shows: bars with each bin's 95 % range (where
                  there are ranges), the laws as steps, a linear and a logarithmic panel.
  --help          show this help and exit

DATA must be a file: it is read twice, so standard input and pipes are refused.

Exit status: 0 laws written; 1 DATA cannot be read, holds no records, is a constant signal,
has no positive finite sigma or no maxima, or FILE cannot be written; 2 bad usage; 3 laws
written after a notice on standard error: reading stopped before the end of DATA (at text
that is not a number, or a lone time at the end: the notice says where, and what to do), the
running sums lost sigma's digits, rho was taken into [-1, 1], the signal has no sampled law,
the recording has no 95 % ranges, or the accelerations are too large or too small for their
third and fourth powers in doubles (skewness and kurtosis nan).
)";

}  // namespace morvel
