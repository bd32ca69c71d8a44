// The peak density of a recording against the three laws, drawn as one SVG picture: a linear
// panel for the body of the distribution and a logarithmic one for the tail.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "law/rayleigh_rice.hpp"

namespace morvel::law {

struct DensityPicture {
    std::string data_name;  // the data file, named in the title
    std::int64_t records = 0;
    std::int64_t peaks = 0;
    std::int64_t ties = 0;  // peaks equal to a neighbour
    double alpha = 0.0;
    // The signal's correlations at lags 1 and 2.
    double lag1_correlation = 0.0;
    double lag2_correlation = 0.0;
    double kurtosis = 0.0;
    double crest_factor = 0.0;
    // The 95 % ranges of both for a Gaussian signal like this one (not-a-number without).
    std::array<double, 2> gaussian_kurtosis{};
    std::array<double, 2> gaussian_crest_factor{};
    // Why the recording has no 95 % ranges, said in the legend; empty when it has them.
    std::string no_ranges;
    // What the picture says below the counts: the peaks above 3 and 4 sigma against the law.
    std::string tails;
    // Per bin: the observed density and its 95 % range, and the bin averages of the laws.
    std::array<double, BINS> density{};
    std::array<double, BINS> low{};
    std::array<double, BINS> high{};
    std::array<double, BINS> rayleigh{};
    std::array<double, BINS> rice{};
    std::array<double, BINS> sampled{};  // not-a-number where the signal has no sampled law
};

// The whole SVG document, in UTF-8. Bars of the density with each bin's 95 % range as a
// whisker; the laws as steps over the bins; on the logarithmic panel (down to 1e-6) whatever
// lies below the floor is left out.
std::string density_svg(const DensityPicture& picture);

// `text` with the characters that XML gives a meaning (& < > " ') written as references, and
// as U+FFFD each byte that is no valid UTF-8 and each character that XML 1.0 does not allow
// or that would break the picture's one-line texts (control characters, U+FFFE, U+FFFF).
std::string xml_text(const std::string& text);

}  // namespace morvel::law
