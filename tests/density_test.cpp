/*
 * Checks the density rows and the text of morvel.out together, by comparing the text made from a
 * list of peaks (in sigma) with a file built line by line here. The file opens with the line "0 0"
 * and then has 26 bins, each 0.25 wide, covering (0, 6.5]. A bin holds the peaks above its lower
 * edge and up to its upper edge. Each bin's density is its count divided by the number of all
 * peaks, times four. Each number is right-aligned in twelve characters.
 */
#include "front/density_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The opening line of every file, its first number right-aligned in twelve characters like every
// bin's centre and density.
const char* const FIRST_LINE = "           0 0\n";

// The centres 0.125 + 0.25 k for k = 0..25, as the file writes them, in the same twelve-character
// field.
const char* const CENTRES[] = {
    "       0.125", "       0.375", "       0.625", "       0.875", "       1.125", "       1.375",
    "       1.625", "       1.875", "       2.125", "       2.375", "       2.625", "       2.875",
    "       3.125", "       3.375", "       3.625", "       3.875", "       4.125", "       4.375",
    "       4.625", "       4.875", "       5.125", "       5.375", "       5.625", "       5.875",
    "       6.125", "       6.375"};

// The file for the given density text of each of the 26 written bins.
std::string file_with(const std::vector<const char*>& densities) {
    std::string text = FIRST_LINE;
    // `densities` must hold at least 26 texts; each row is the centre, one blank and the density
    // text.
    for (std::size_t k = 0; k < 26; ++k) {
        text += CENTRES[k];
        text += ' ';
        text += densities[k];
        text += '\n';
    }
    return text;
}

const char* const ZERO = "           0";

// The density file for the given peaks (in sigma).
std::string text_for(const std::vector<double>& peaks) {
    // Goes through both density_rows and density_text, so a failure may come from binning or from
    // formatting.
    return morvel::density_text(morvel::density_rows(peaks));
}

TEST(Density, PeakOnAnEdgeBelongsToTheBinBelow) {
    std::vector<const char*> expected(26, ZERO);
    expected[0] = "           3";  // 0.1, 0.2, 0.25: 3 / 4 * 4
    expected[1] = "           1";  // 0.3
    EXPECT_EQ(text_for(std::vector<double>{0.1, 0.2, 0.25, 0.3}), file_with(expected));
}

TEST(Density, PeaksAboveTheWrittenBinsStillCountInTheDivisor) {
    std::vector<const char*> expected(26, ZERO);
    expected[0] = "         0.8";   // 1 of 5 peaks: 0.1; 6.6 and 20 are not written, 0 is in no bin
    expected[25] = "         1.6";  // 6.5 and 6.26 in (6.25, 6.5]
    EXPECT_EQ(text_for(std::vector<double>{0.1, 6.6, 20.0, 6.5, 6.26}), file_with(expected));
    // None of these four peaks falls in a written bin, yet there are four of them, so every bin
    // shows 0 rather than nan.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(text_for(std::vector<double>{0.0, inf, nan, 13.5}),
              file_with(std::vector<const char*>(26, ZERO)));
}

// Every edge of a written bin, and the next double above it.
TEST(Density, EachEdgeAndTheDoubleAboveItFallInNeighbouringBins) {
    // Each edge k * 0.25 is exact in binary; it belongs to bin k - 1. The next double above it
    // goes to bin k, and above 6.5 (k = 26) it goes to no written bin.
    for (std::size_t k = 1; k <= 26; ++k) {
        const double edge = static_cast<double>(k) * 0.25;
        std::vector<const char*> expected(26, ZERO);
        expected[k - 1] = "           4";  // one peak of one: 1 / 1 * 4
        EXPECT_EQ(text_for(std::vector<double>{edge}), file_with(expected)) << edge;

        expected.assign(26, ZERO);
        if (k < 26) {
            expected[k] = "           4";
        }
        const double above = std::nextafter(edge, 100.0);
        EXPECT_EQ(text_for(std::vector<double>{above}), file_with(expected)) << edge;
    }
    std::vector<const char*> expected(26, ZERO);
    expected[0] = "           4";
    // A positive peak as close to 0 as a double can be still lands in the first bin.
    EXPECT_EQ(text_for(std::vector<double>{4.9406564584124654e-324}), file_with(expected));
}

TEST(Density, NoPeaksGiveNotANumberOnEveryBinLine) {
    // With no peaks the divisor is zero, so 0 / 0 gives nan in every bin.
    EXPECT_EQ(text_for({}), file_with(std::vector<const char*>(26, "         nan")));
}

TEST(Density, DensityIsCountOverPeaksTimesFour) {
    std::vector<double> peaks(3, 1.1);  // 3 peaks in (1.0, 1.25]
    peaks.push_back(0.6);               // 1 in (0.5, 0.75]
    peaks.push_back(0.7);
    peaks.push_back(0.7);  // 6 peaks: 3/6*4 = 2, 3/6*4 = 2
    std::vector<const char*> expected(26, ZERO);
    expected[2] = "           2";
    expected[4] = "           2";
    EXPECT_EQ(text_for(peaks), file_with(expected));

    const std::vector<double> thirds{0.1, 0.1, 0.3};  // 2/3*4 and 1/3*4, rounded to 4 digits
    expected.assign(26, ZERO);
    // 2 / 3 * 4 = 2.6667 and 1 / 3 * 4 = 1.3333, each cut to four significant digits.
    expected[0] = "       2.667";
    expected[1] = "       1.333";
    EXPECT_EQ(text_for(thirds), file_with(expected));
}

}  // namespace
