// The text to_pairs writes for each cell: the shortest text of the correctly rounded double,
// as std::to_chars writes it, for every form at its limits and for generated numbers; and the
// cells it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "converter/cell.hpp"
#include "converter/converter.hpp"

namespace {

// ---- The text of one cell ----

std::string shortest(double value) {
    // Thirty-two characters hold any shortest double text, the longest being about 24, such as
    // -2.2250738585072014e-308.
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// The cell as to_pairs writes it, or "(none)".
std::string written(std::string_view cell, char mark) {
    // write_cell returns the end of what it wrote, or nullptr when it refuses the cell.
    char text[64];
    char* end = morvel::converter::write_cell(cell, mark, text);
    return end == nullptr ? "(none)" : std::string(text, end);
}

// The value C's strtod gives the cell with a point for the mark.
double strtod_value(std::string cell, char mark) {
    // strtod reads '.' as the decimal point in the C locale, so the mark is turned into '.' first;
    // with '.' as the mark the replace changes nothing.
    std::replace(cell.begin(), cell.end(), mark, '.');
    return std::strtod(cell.c_str(), nullptr);
}

TEST(Cell, FormsAtEveryLimitGiveTheShortestTextOfTheCorrectlyRoundedDouble) {
    // Signed zeros, leading and trailing zeros, subnormals down to 4.9e-324, underflow to zero,
    // the largest double, integers beyond 2^53, and 1 + 2^-53 written exactly (a tie that rounds
    // to even, giving 1) beside the same digits with a trailing 1, which must round up.
    const char* const cells[] = {"0",
                                 "-0",
                                 "+0",
                                 "0.0",
                                 "-0.000",
                                 "00012.50",
                                 "1",
                                 "-1",
                                 "+2.5",
                                 ".5",
                                 "5.",
                                 "-.25",
                                 "0.001",
                                 "0.0001",
                                 "0.00012",
                                 "100",
                                 "1000",
                                 "10000",
                                 "100000",
                                 "123456",
                                 "1500000",
                                 "1e5",
                                 "1E-5",
                                 "2.5e+3",
                                 "-7.25e-300",
                                 "1e-307",
                                 "1e-308",
                                 "2.2250738585072014e-308",
                                 "4.9e-324",
                                 "1e-400",
                                 "-1e-400",
                                 "1.7976931348623157e308",
                                 "1e308",
                                 "123456789012345",
                                 "1234567890123456",
                                 "12345678901234567",
                                 "0.1234567890123456789",
                                 "9007199254740993",
                                 "3.141592653589793238462643383279",
                                 "0.30000000000000004",
                                 "1.00000000000000011102230246251565404236316680908203125",
                                 "1.000000000000000111022302462515654042363166809082031250000001",
                                 "0.000001",
                                 "0.0000001",
                                 "1234.5678",
                                 "99999999999999.9",
                                 "999999999999999.9",
                                 "1e22",
                                 "1e23",
                                 "8.589973e9",
                                 "0.018224",
                                 "-0.010494"};
    for (const char* cell : cells) {
        // The '.' of each literal becomes the mark, so "2.5" is also tried as "2,5"; cells without
        // a point are the same under both marks.
        for (const char mark : {'.', ','}) {
            std::string text = cell;
            std::replace(text.begin(), text.end(), '.', mark);
            const double value = strtod_value(text, mark);
            EXPECT_EQ(written(text, mark), shortest(value)) << text;
            const morvel::converter::CellNumber number = morvel::converter::read_cell(text, mark);
            ASSERT_EQ(number.kind, morvel::converter::CellNumber::Kind::number) << text;
            // The bits are compared with memcmp so that -0 and 0, which compare equal as doubles,
            // are told apart.
            EXPECT_EQ(std::memcmp(&number.value, &value, sizeof value), 0) << text;
        }
    }
}

TEST(Cell, GeneratedNumbersGiveTheShortestTextOfTheCorrectlyRoundedDouble) {
    std::mt19937_64 random(20240301);
    for (int i = 0; i < 300000; ++i) {
        // Digits before and after the mark, perhaps an exponent, as exports write them.
        std::string text = random() % 3 == 0 ? "-" : "";
        // Up to seven whole digits and eighteen fraction digits; with no whole digits a mark and
        // at least one fraction digit follow, so the text is never empty, e.g. whole 0 and
        // fraction 0 give ",7".
        const int whole = static_cast<int>(random() % 8);
        const int fraction = static_cast<int>(random() % 19);
        for (int k = 0; k < whole; ++k) {
            text += static_cast<char>('0' + random() % 10);
        }
        if (fraction > 0 || whole == 0) {
            text += ',';
            for (int k = 0; k < std::max(fraction, 1); ++k) {
                text += static_cast<char>('0' + random() % 10);
            }
        }
        // One in four texts gets an exponent from -40 to 39, written by to_string as e.g. "e-7".
        if (random() % 4 == 0) {
            text += 'e';
            text += std::to_string(static_cast<int>(random() % 80) - 40);
        }
        const double value = strtod_value(text, ',');
        ASSERT_EQ(written(text, ','), shortest(value)) << text;
        // Exactly the digits of a double, as a program writes them with %.17g.
        char digits[40];
        // random() >> 11 keeps 53 bits, so the integer converts to double exactly, and scaling by
        // a power of two keeps it exact; %.17g then writes enough digits to round-trip.
        const double exact =
            std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 60));
        std::snprintf(digits, sizeof digits, "%.17g", exact);
        ASSERT_EQ(written(digits, '.'), shortest(exact)) << digits;
    }
}

TEST(Cell, WhatIsNotAFiniteNumberIsRefused) {
    using Kind = morvel::converter::CellNumber::Kind;
    // Blanks alone count as empty; the other mark, a hex form or an incomplete exponent make text;
    // overflow is out_of_range, whereas 1e-400 in the first test reads as a number, zero.
    const struct {
        const char* cell;
        char mark;
        Kind kind;
    } cases[] = {
        {"", '.', Kind::empty},
        {"  ", '.', Kind::empty},
        {"inf", '.', Kind::text},
        {"-inf", '.', Kind::text},
        {"nan", '.', Kind::text},
        {"NaN", ',', Kind::text},
        {"1,5", '.', Kind::text},
        {"1.5", ',', Kind::text},
        {"1.234,5", ',', Kind::text},
        {"2.5g", '.', Kind::text},
        {"0x1p3", '.', Kind::text},
        {"1e", '.', Kind::text},
        {"e5", '.', Kind::text},
        {".", '.', Kind::text},
        {"--1", '.', Kind::text},
        {"1 2", '.', Kind::text},
        {"1e400", '.', Kind::out_of_range},
        {"-2e308", '.', Kind::out_of_range},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morvel::converter::read_cell(c.cell, c.mark).kind, c.kind) << c.cell;
        EXPECT_EQ(written(c.cell, c.mark), "(none)") << c.cell;
    }
}

TEST(Cell, ThousandsMarksStandBetweenGroupsOfThreeDigits) {
    // The first group before a thousands mark has one to three digits and each later group exactly
    // three; a thousands mark at either end, after the decimal mark or in the exponent refuses the
    // cell, and '\0' as thousands allows none.
    const struct {
        const char* cell;
        char mark;
        char thousands;
        const char* value;  // the cell without its thousands marks, a point for the mark; "" if
                            // it is no number
    } cases[] = {
        {"25.018,3", ',', '.', "25018.3"}, {"-1.204,75", ',', '.', "-1204.75"},
        {"+12.345", ',', '.', "12345"},    {"1,234,567.5", '.', ',', "1234567.5"},
        {"999,999", '.', ',', "999999"},   {"1'234.5e3", '.', '\'', "1234.5e3"},
        {"0,001", '.', ',', "0001"},       {"25.018,3", ',', '\0', ""},
        {"25.01,3", ',', '.', ""},         {"1234.567,5", ',', '.', ""},
        {"1.2345,6", ',', '.', ""},        {"25..018", ',', '.', ""},
        {".018,3", ',', '.', ""},          {"25.018.", ',', '.', ""},
        {"1,5.000", '.', ',', ""},         {"1.000e3.000", ',', '.', ""},
    };
    for (const auto& c : cases) {
        char text[64];
        char* const end = morvel::converter::write_cell(c.cell, c.mark, text, c.thousands);
        const morvel::converter::CellNumber number =
            morvel::converter::read_cell(c.cell, c.mark, c.thousands);
        // An empty expected value stands for a refusal: write_cell gives nullptr and read_cell
        // calls the cell text.
        if (std::string_view(c.value).empty()) {
            EXPECT_EQ(end, nullptr) << c.cell;
            EXPECT_EQ(number.kind, morvel::converter::CellNumber::Kind::text) << c.cell;
            continue;
        }
        const double expected = std::strtod(c.value, nullptr);
        ASSERT_NE(end, nullptr) << c.cell;
        EXPECT_EQ(std::string(text, end), shortest(expected)) << c.cell;
        EXPECT_EQ(number.kind, morvel::converter::CellNumber::Kind::number) << c.cell;
        EXPECT_EQ(std::memcmp(&number.value, &expected, sizeof expected), 0) << c.cell;
    }
}

// Millions of digits, dropped beyond the 19 kept, and an exponent as large: the power of ten
// of the digits and the exponent add up exactly before either is limited.
TEST(Cell, MillionsOfDigitsAndAnExponentAsLargeAddUp) {
    // With three million zeros, "1" followed by zeros and e-3000000 is 10^3000000 × 10^-3000000 =
    // 1, and 0.000…125e3000001 is 125 × 10^-3000003 × 10^3000001 = 1.25.
    const std::string zeros(3000000, '0');
    const struct {
        std::string cell;
        const char* text;
    } cases[] = {
        {"1" + zeros + "e-3000000", "1"},
        {"25" + zeros + "e-3000001", "2.5"},
        {"0." + zeros + "125e3000001", "1.25"},
        {"-7" + zeros + ",5e-3000000", "-7"},
    };
    for (const auto& c : cases) {
        char text[64];
        // Only the last case uses a comma, whose 5 lies three million places below the units and
        // so rounds away, leaving -7.
        const char mark = c.cell.find(',') != std::string::npos ? ',' : '.';
        char* const end = morvel::converter::write_cell(c.cell, mark, text);
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(std::string(text, end), c.text);
    }
}

// The quick route of a cell, from the masks of its characters, writes what the general route
// writes, whether the text goes on after the cell (other characters behind it, as in a line)
// or ends with it; and it takes the commonest cells.
TEST(Cell, TheQuickRouteOfACellWritesWhatTheGeneralRouteWrites) {
    using morvel::converter::write_plain_cell;
    std::mt19937_64 random(48);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Zero appears four times among the 19 picked characters, so runs of zeros and cells of only
    // zeros and marks are common.
    static constexpr char ALPHABET[] = "0000123456789-,.+e ";
    // Fixed cells at the edges: lone marks and signs, blanks at either end, a second mark, 15 and
    // 16 digit integers, and more than 20 digits.
    std::vector<std::string> cells = {"0,0010",
                                      "-0,035360",
                                      "1",
                                      "10",
                                      "100",
                                      "-0",
                                      "0",
                                      ",5",
                                      "-,5",
                                      "5,",
                                      "-5,",
                                      ",",
                                      "-",
                                      "-,",
                                      "00012,3400",
                                      "000",
                                      "0,000",
                                      "1,2,3",
                                      "--1",
                                      "1-",
                                      "+1",
                                      "1e5",
                                      " 1",
                                      "1 ",
                                      "999999999999999",
                                      "1000000000000000",
                                      "123456789012345,6",
                                      "0,000000000000001234",
                                      "12345678901234,5",
                                      "0,00001",
                                      "0,000001",
                                      "100000000000000000000,5",
                                      std::string(24, '9'),
                                      std::string(25, '1'),
                                      "1" + std::string(23, '0'),
                                      "0," + std::string(22, '0'),
                                      "-0," + std::string(21, '0') + "7"};
    for (int i = 0; i < 200000; ++i) {
        std::string cell;
        const int length = pick(27);
        for (int k = 0; k < length; ++k) {
            cell += ALPHABET[pick(static_cast<int>(sizeof ALPHABET) - 1)];
        }
        cells.push_back(cell);
    }
    int quick = 0;
    for (const std::string& cell : cells) {
        for (const char mark : {',', '.'}) {
            // Sixty-four random characters follow the cell, so the quick route sees arbitrary
            // bytes if it reads past the cell.
            std::string line = cell;
            for (int k = 0; k < 64; ++k) {
                line += ALPHABET[pick(static_cast<int>(sizeof ALPHABET) - 1)];
            }
            // in_line covers only the cell inside line; readable tells write_plain_cell how many
            // bytes from the cell's start it may read: just the cell, or the whole line.
            const std::string_view in_line(line.data(), cell.size());
            char general[128];
            char* general_end = general;
            // write_value with no thousands mark is the general route, and its text, or "(none)",
            // is what the quick route must write.
            const bool writes =
                morvel::converter::write_value(cell, mark, '\0', std::nullopt, general_end) ==
                morvel::converter::CellResult::written;
            const std::string expected = writes ? std::string(general, general_end) : "(none)";
            for (const std::size_t readable : {cell.size(), line.size()}) {
                char text[128];
                char* end = text;
                if (write_plain_cell(in_line, mark, readable, end)) {
                    ASSERT_EQ(std::string(text, end), expected) << cell << " " << readable;
                    // Only cells taken with nothing readable beyond them are counted, the case
                    // where the quick route cannot lean on the bytes that follow.
                    quick += readable == cell.size() ? 1 : 0;
                } else {
                    // When the quick route declines, end must stay where it was, so the general
                    // route can still write from that place.
                    ASSERT_EQ(end, text) << cell;
                }
            }
        }
    }
    for (const char* cell : {"0,0010", "-0,035360", "1", "12,5", "-0,000123", "1500"}) {
        char text[64];
        char* end = text;
        EXPECT_TRUE(write_plain_cell(cell, ',', std::strlen(cell), end)) << cell;
    }
    // More than 10000 such takes shows that the quick route does the work and does not decline
    // nearly every cell.
    EXPECT_GT(quick, 10000);
}

// ---- The two routes of the conversion ----

// A random export: a header perhaps, then lines of cells of every kind the routes tell apart
// (plain, with exponents, blanks around, quotes, empty, text, many digits, thousands marks),
// between one separator, ended by LF or CR LF, some longer than 64 characters.
std::string random_export(std::mt19937_64& random, char separator, char mark) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto digits = [&](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) {
            text += static_cast<char>('0' + pick(10));
        }
        return text;
    };
    const auto cell = [&]() -> std::string {
        // Cases 0 to 8 are the named kinds and 9 to 11 fall to the default, so plain signed cells
        // come three times in twelve.
        switch (pick(12)) {
            case 0:
                return "-" + digits(1 + pick(3)) + mark + digits(pick(8));
            case 1:
                return digits(1 + pick(2)) + mark + digits(1 + pick(4)) + "e" +
                       (pick(2) ? "-" : "+") + digits(1 + pick(3));
            case 2:
                return " " + digits(1 + pick(4)) + mark + digits(2) + " ";
            case 3:
                return "\"" + digits(1 + pick(3)) + mark + digits(3) + "\"";
            case 4:
                return "";
            case 5:
                return "x" + digits(2);
            case 6:
                return digits(16 + pick(20)) + mark + digits(pick(30));
            case 7:
                return "0" + std::string(1, mark) +
                       std::string(static_cast<std::size_t>(pick(6)), '0');
            case 8:
                // The other mark of the pair before three digits, e.g. "12.345,6" when the mark is
                // ',', makes a cell with a thousands mark.
                return digits(1 + pick(2)) + (mark == ',' ? "." : ",") + digits(3) + mark +
                       digits(1);
            default:
                return (pick(2) ? "" : "-") + digits(1 + pick(5)) + mark + digits(1 + pick(6));
        }
    };
    // Half the exports start with a header line of three words between separators.
    std::string text = pick(2) ? std::string("t") + separator + "a" + separator + "b\n" : "";
    const int lines = 1 + pick(40);
    for (int i = 0; i < lines; ++i) {
        // Most lines have three fields; one in ten has two to four, so lines of uneven width
        // occur.
        const int fields = pick(10) == 0 ? 2 + pick(3) : 3;
        for (int k = 0; k < fields; ++k) {
            if (k > 0) {
                text += separator;
            }
            text += cell();
        }
        text += pick(3) == 0 ? "\r\n" : "\n";
    }
    return text;
}

// Everything a conversion gives: its pairs and what it skipped, or its failure.
std::string outcome(const std::string& text, const morvel::converter::Settings& settings) {
    using namespace morvel::converter;
    // A Failure becomes text from its message and hint, so two routes that fail alike compare
    // equal; the skipped cells are appended, so they are compared as well.
    try {
        const Judgement judgement = judge(text, settings);
        std::string pairs;
        const Converted converted =
            convert(judgement.decoded.text(), judgement.layout, judgement.plan, settings,
                    [&](std::string_view chunk) { pairs += chunk; });
        return pairs + describe_skipped(converted.skipped);
    } catch (const Failure& failure) {
        return "failure: " + failure.message + " / " + failure.hint;
    }
}

TEST(Routes, TheQuickAndTheGeneralRouteGiveTheSameOnRandomExports) {
    std::mt19937_64 random(20);
    int converted = 0;
    for (int i = 0; i < 20000; ++i) {
        const char separator = ";,\t|"[i % 4];
        // The mark is '.' whenever the separator is ',', so the two never coincide, and '.' in
        // every third export otherwise.
        const char mark = separator == ',' || i % 3 == 0 ? '.' : ',';
        const std::string text = random_export(random, separator, mark);
        morvel::converter::Settings settings;
        settings.skip_text = i % 2 == 0;
        // Every fifth export is converted with a scale as well as plain.
        if (i % 5 == 0) {
            settings.scale = 0.10197162129779283;
        }
        const std::string quick = outcome(text, settings);
        // The same settings and text go through again with only the quick route turned off.
        settings.quick_route = false;
        ASSERT_EQ(quick, outcome(text, settings)) << text;
        // rfind at position 0 tests whether the outcome begins with "failure: ".
        converted += quick.rfind("failure: ", 0) != 0;
    }
    // Most texts convert, so that the routes are compared on their pairs.
    EXPECT_GT(converted, 10000);
}

// ---- Line ends ----

// A CR alone is found at every place of a text of CR LF line ends, across the sixteen
// characters looked at together, and made an LF; a text of CR LF alone is kept as it is.
TEST(LineEnds, ACarriageReturnAloneAmongLineFeedsEndsALineWhereverItStands) {
    std::string text;
    // Twelve lines of seven characters put the CRs at 5, 12, 19 and on, each at a different place
    // within a block of sixteen.
    for (int i = 0; i < 12; ++i) {
        text += "0;1,5\r\n";
    }
    // A text of CR LF alone is not mixed and comes back unchanged.
    EXPECT_FALSE(morvel::converter::decode(text).mixed_line_ends());
    EXPECT_EQ(morvel::converter::decode(text).text(), text);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r') {
            continue;
        }
        std::string mixed = text;
        // Removing one LF leaves a single CR alone; decode must report mixed line ends and turn
        // that CR into an LF at the same place while keeping every other CR LF.
        mixed.erase(at + 1, 1);  // the LF after this CR
        const morvel::converter::Decoded decoded = morvel::converter::decode(mixed);
        EXPECT_TRUE(decoded.mixed_line_ends()) << at;
        std::string expected = mixed;
        expected[at] = '\n';
        EXPECT_EQ(decoded.text(), expected) << at;
    }
}

}  // namespace
