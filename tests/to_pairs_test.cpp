// Tests of to_pairs run as a process on exports of every dialect, whose pairs the real morvel
// must read to the very figures of the same numbers written directly; and its failures, which
// leave no file behind. (Each cell's text: to_pairs_cell_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/converter.hpp"
#include "tool_process.hpp"

namespace {

namespace fs = std::filesystem;
using morvel::test::Outcome;
using morvel::test::read_file;

// Returns the shortest text that std::to_chars finds to read back as exactly `value`. For example,
// 0.125 gives "0.125" and 0.0 gives "0". Thirty-two bytes hold any double's shortest form, and the
// returned end pointer bounds the string.
std::string shortest(double value) {
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// ---- The program on exports ----

// UTF-16 of ASCII and Latin-1 text, as Notepad's "Unicode" and PowerShell write it.
std::string utf16(std::string_view utf8, bool big_endian) {
    // The two byte order mark bytes come first, in the order of the chosen endianness. A row that
    // wants no mark drops them afterwards with substr(2).
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned code = static_cast<unsigned char>(utf8[i]);
        // A lead byte of 0xC0 or more joins its 5 low bits to the 6 low bits of the byte after it,
        // and ++i steps past that byte. For example, 0xC3 then 0xA9 gives (0x03 << 6) | 0x29 =
        // 0xE9. Bytes below 0xC0 pass through as their own code.
        if (code >= 0xC0) {  // two-byte UTF-8, enough for these fixtures
            code = ((code & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
        }
        // Each code becomes one 16-bit unit split into two bytes. For 't' (0x74), little-endian
        // order gives 0x74 0x00 and big-endian order gives 0x00 0x74.
        const char high = static_cast<char>(code >> 8);
        const char low = static_cast<char>(code & 0xFF);
        out += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// One row of the dialect table. `input` becomes export.csv, and the converted pairs must hold the
// same doubles as `direct`. `found` must appear somewhere in the program's standard error.
struct Dialect {
    // The label SCOPED_TRACE prints when this row fails.
    const char* name;
    std::string input;                 // the export's bytes
    std::vector<std::string> options;  // before INPUT and OUTPUT
    std::string direct;                // the same numbers as pairs, as one would write them
    const char* found;                 // a line of the report on what was found
};

// Pairs i / rate and value * factor, as a program would write them (%.17g).
std::string computed_pairs(const std::vector<double>& values, double rate, double factor) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        char line[80];
        // The time is i divided by rate in double, so i = 3 and rate 2000 give 0.0015. Seventeen
        // significant digits let strtod read back the very double computed here. Rows with --rate
        // are therefore checked against these exact quotients and products, not against rounded
        // decimals.
        std::snprintf(line, sizeof line, "%.17g %.17g\n", static_cast<double>(i) / rate,
                      values[i] * factor);
        text += line;
    }
    return text;
}

// Built once, on the first call, and kept for the whole run. The first test converts each row in a
// folder of its own.
const std::vector<Dialect>& dialects() {
    static const std::vector<Dialect> table = {
        {"spreadsheet CSV, header, CR LF",
         "time,accel\r\n0,0.125\r\n0.001,-0.5\r\n0.002,1.25\r\n0.003,-0.75\r\n0.004,0.3\r\n"
         "0.005,-1.1\r\n0.006,0.9\r\n0.007,-0.2\r\n0.008,0.05\r\n0.009,-0.6\r\n",
         {},
         "0 0.125\n0.001 -0.5\n0.002 1.25\n0.003 -0.75\n0.004 0.3\n0.005 -1.1\n0.006 0.9\n"
         "0.007 -0.2\n0.008 0.05\n0.009 -0.6\n",
         "2 columns separated by commas, decimal point; the data begin on line 2"},
        {"German Excel: semicolons, decimal commas, Windows-1252 header",
         "Zeit [s];Beschleunigung [m/s\xB2];Temperatur\r\n0,000;0,125;21,5\r\n0,001;-0,5;21,5\r\n"
         "0,002;1,25;21,6\r\n0,003;-0,75;21,6\r\n0,004;0,3;21,6\r\n0,005;-1,1;21,7\r\n"
         "0,006;0,9;21,7\r\n0,007;-0,2;21,7\r\n",
         {"--channel", "Beschleunigung [m/s\xC2\xB2]"},
         "0.000 0.125\n0.001 -0.5\n0.002 1.25\n0.003 -0.75\n0.004 0.3\n0.005 -1.1\n0.006 0.9\n"
         "0.007 -0.2\n",
         "names from line 1: \"Zeit [s]\", \"Beschleunigung [m/s\xC2\xB2]\", \"Temperatur\""},
        {"tab-separated acquisition export, six header lines, four channels, by name",
         "Messung\tPr\xC3\xBC"
         "fstand 3\nDatum\t2024-03-01\nAbtastrate [Hz]\t2000\n\n"
         "Zeit\tAx\tAy\tAz\tAr\ns\tg\tg\tg\tg\n"
         "0,0000\t0,01\t-0,02\t1,003\t0,5\n0,0005\t0,02\t-0,01\t0,997\t0,4\n"
         "0,0010\t0,00\t0,03\t1,012\t0,6\n0,0015\t-0,01\t0,01\t0,988\t0,2\n"
         "0,0020\t0,03\t-0,03\t1,021\t0,7\n0,0025\t0,01\t0,02\t0,979\t0,3\n"
         "0,0030\t-0,02\t0,00\t1,004\t0,5\n",
         {"--time", "Zeit", "--channel", "Az"},
         "0.0000 1.003\n0.0005 0.997\n0.0010 1.012\n0.0015 0.988\n0.0020 1.021\n"
         "0.0025 0.979\n0.0030 1.004\n",
         "5 columns separated by tabs, decimal comma; the data begin on line 7"},
        {"quoted fields, a comma inside a quoted name",
         "\"Time (s)\",\"Accel, vertical (g)\"\n\"0.000\",\"0.125\"\n\"0.001\",\"-0.5\"\n"
         "\"0.002\",\"1.25\"\n\"0.003\",\"-0.75\"\n\"0.004\",\"0.3\"\n\"0.005\",\"-1.1\"\n",
         {"--channel", "Accel, vertical (g)"},
         "0 0.125\n0.001 -0.5\n0.002 1.25\n0.003 -0.75\n0.004 0.3\n0.005 -1.1\n",
         "2 columns separated by commas, decimal point; the data begin on line 2"},
        {"commas between columns, decimal commas in quoted cells",
         "\"Zeit\",\"Beschleunigung\"\r\n\"0,000\",\"0,125\"\r\n\"0,001\",\"-0,5\"\r\n"
         "\"0,002\",\"1,25\"\r\n\"0,003\",\"-0,75\"\r\n\"0,004\",\"0,3\"\r\n\"0,005\",\"-1,1\"\r\n",
         {},
         "0 0.125\n0.001 -0.5\n0.002 1.25\n0.003 -0.75\n0.004 0.3\n0.005 -1.1\n",
         "2 columns separated by commas, decimal comma; the data begin on line 2"},
        {"UTF-8 with a byte order mark",
         "\xEF\xBB\xBFtime;accel\n0.0;0.125\n0.001;-0.5\n0.002;1.25\n0.003;-0.75\n0.004;0.3\n"
         "0.005;-1.1\n",
         {},
         "0 0.125\n0.001 -0.5\n0.002 1.25\n0.003 -0.75\n0.004 0.3\n0.005 -1.1\n",
         "UTF-8 with a byte order mark, line ends LF"},
        {"UTF-16 LE with a byte order mark (Notepad, PowerShell)",
         utf16("Zeit\tBeschleunigung \xC2\xB5g\r\n0,000\t125,5\r\n0,001\t-500\r\n0,002\t1250\r\n"
               "0,003\t-750,25\r\n0,004\t300\r\n0,005\t-1100\r\n",
               false),
         {},
         "0 125.5\n0.001 -500\n0.002 1250\n0.003 -750.25\n0.004 300\n0.005 -1100\n",
         "UTF-16 LE, line ends CR LF"},
        {"UTF-16 BE with a byte order mark",
         utf16("t;a\n0,000;0,125\n0,001;-0,5\n0,002;1,25\n0,003;-0,75\n0,004;0,3\n0,005;-1,1\n",
               true),
         {},
         "0 0.125\n0.001 -0.5\n0.002 1.25\n0.003 -0.75\n0.004 0.3\n0.005 -1.1\n",
         "UTF-16 BE, line ends LF"},
        {"UTF-16 LE without a byte order mark, a Cyrillic header",
         utf16("\xD0\x92\xD1\x80\xD0\xB5\xD0\xBC\xD1\x8F;\xD0\xA3\xD1\x81\xD0\xBA\xD0\xBE"
               "\xD1\x80\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5\r\n0;0,5\r\n0,001;-0,25\r\n"
               "0,002;0,125\r\n",
               false)
             .substr(2),
         {},
         "0 0.5\n0.001 -0.25\n0.002 0.125\n",
         "UTF-16 LE, line ends CR LF"},
        {"CR line ends",
         "t,a\r0,0.125\r0.001,-0.5\r0.002,1.25\r0.003,-0.75\r0.004,0.3\r0.005,-1.1\r",
         {},
         "0 0.125\n0.001 -0.5\n0.002 1.25\n0.003 -0.75\n0.004 0.3\n0.005 -1.1\n",
         "UTF-8 (or ASCII), line ends CR"},
        {"blanks between columns, exponents",
         "   time       accel\n 0.000e+00   1.25e-01\n 1.000e-03  -5.00e-01\n 2.000e-03   "
         "1.25e+00\n"
         " 3.000e-03  -7.50e-01\n 4.000e-03   3.00e-01\n 5.000e-03  -1.10e+00\n",
         {},
         "0 0.125\n0.001 -0.5\n0.002 1.25\n0.003 -0.75\n0.004 0.3\n0.005 -1.1\n",
         "2 columns separated by blanks, decimal point; the data begin on line 2"},
        {"a header line of numbers, --header",
         "Kanal;Kanal\n1;2\n0,000;0,125\n0,001;-0,5\n0,002;1,25\n0,003;-0,75\n0,004;0,3\n"
         "0,005;-1,1\n",
         {"--header", "2"},
         "0 0.125\n0.001 -0.5\n0.002 1.25\n0.003 -0.75\n0.004 0.3\n0.005 -1.1\n",
         "2 columns separated by semicolons, decimal comma; the data begin on line 3"},
        {"--rate with a single channel column",
         "Beschleunigung\n0,125\n-0,5\n1,25\n-0,75\n0,3\n-1,1\n2\n-0,2\n",
         {"--rate", "2000"},
         computed_pairs({0.125, -0.5, 1.25, -0.75, 0.3, -1.1, 2, -0.2}, 2000.0, 1.0),
         "time: i / 2000 Hz; acceleration: column 1 (\"Beschleunigung\")"},
        {"a notes column: text, #NV and empty cells in a column not converted",
         "Zeit;Beschl;Bemerkung\r\n0;1,5;Start\r\n0,001;-1,5;\r\n0,002;2,0;#NV\r\n"
         "0,003;-2,5;Anfahrt\r\n0,004;0,5;\r\n",
         {},
         "0 1.5\n0.001 -1.5\n0.002 2\n0.003 -2.5\n0.004 0.5\n",
         "the data begin on line 2"},
        {"first lines ended by CR alone, the later ones by LF",
         "t,a\r0,1.5\r0.001,2.5\r0.002,3.5\n0.003,4.5\n0.004,-1.5\n",
         {},
         "0 1.5\n0.001 2.5\n0.002 3.5\n0.003 4.5\n0.004 -1.5\n",
         "line ends LF and CR alone, mixed (each ends a line)"},
        {"pandas to_csv: a row index under an empty name",
         ",time,accel\n0,0.0,0.5\n1,0.001,-0.25\n2,0.002,0.125\n3,0.003,1.0\n4,0.004,-2.0\n",
         {},
         "0 0.5\n0.001 -0.25\n0.002 0.125\n0.003 1\n0.004 -2\n",
         "column 1 (\"\") is a row index (0, 1, 2... or 1, 2, 3...), never the time"},
        {"R write.csv: quoted row numbers from 1, the time named in the third column",
         "\"\",\"channel\",\"t\"\r\n\"1\",0.5,0\r\n\"2\",-0.25,0.001\r\n\"3\",0.125,0.002\r\n"
         "\"4\",1,0.003\r\n",
         {},
         "0 0.5\n0.001 -0.25\n0.002 0.125\n0.003 1\n",
         "time: column 3 (\"t\"); acceleration: column 2 (\"channel\")"},
        {"thousands points beside decimal commas (a drop test's impact)",
         "Zeit [s];Beschleunigung [g]\r\n0,0000;719,2\r\n0,0001;25.018,3\r\n0,0002;-1.204,75\r\n"
         "0,0003;3,5\r\n",
         {},
         "0 719.2\n0.0001 25018.3\n0.0002 -1204.75\n0.0003 3.5\n",
         "decimal comma, thousands separated by points (as in a cell of the first lines)"},
        {"thousands commas in quoted cells, --thousands where no cell shows them",
         "\"Time\",\"Accel\"\n\"0.000\",\"1,234\"\n\"0.001\",\"-2,001\"\n\"0.002\",\"17\"\n",
         {"--thousands", "comma"},
         "0 1234\n0.001 -2001\n0.002 17\n",
         "thousands separated by commas; the data begin on line 2"},
        {"vertical bars between columns",
         "time|accel\n0.000|0.5\n0.001|-0.25\n0.002|0.125\n0.003|1.5\n",
         {},
         "0 0.5\n0.001 -0.25\n0.002 0.125\n0.003 1.5\n",
         "2 columns separated by vertical bars (|)"},
        {"a tab at the end of every line",
         "0.000\t0.5\t\n0.001\t-0.25\t\n0.002\t0.125\t\n0.003\t1.5\t\n",
         {},
         "0 0.5\n0.001 -0.25\n0.002 0.125\n0.003 1.5\n",
         "2 columns separated by tabs (and one at the end of each line)"},
        {"a line of one number (the sample rate) before the names",
         "1000\ntime;accel\n0;0,5\n0,001;-0,25\n0,002;0,125\n",
         {},
         "0 0.5\n0.001 -0.25\n0.002 0.125\n",
         "names from line 2: \"time\", \"accel\""},
        {"clock times with milliseconds",
         "Time;Accel\r\n12:00:01.250;0,5\r\n12:00:01.251;-0,25\r\n12:00:01.252;0,125\r\n"
         "12:00:01.253;1\r\n",
         {},
         "0 0.5\n0.001 -0.25\n0.002 0.125\n0.003 1\n",
         "time: column 1 (\"Time\"), clock times as seconds from the first row"},
        {"a logger's date and clock time in two columns, across midnight",
         "Datum;Uhrzeit;Wert\r\n12.03.2024;23:59:59,998;0,12\r\n12.03.2024;23:59:59,999;0,13\r\n"
         "13.03.2024;00:00:00,000;-0,5\r\n13.03.2024;00:00:00,001;0,25\r\n",
         {},
         "0 0.12\n0.001 0.13\n0.002 -0.5\n0.003 0.25\n",
         "time: column 2 (\"Uhrzeit\"), clock times as seconds from the first row; acceleration: "
         "column 3 (\"Wert\")"},
        {"ISO 8601 timestamps with zones, a phone sensor app",
         "timestamp,x,y,z\n2024-03-12T10:15:00.000Z,0.5,0,9.81\n2024-03-12T11:15:00.010+01:00,"
         "0.25,0,9.8\n2024-03-12 10:15:00.020,1,0,9.79\n",
         {},
         "0 0.5\n0.01 0.25\n0.02 1\n",
         "time: column 1 (\"timestamp\"), dates and times as seconds from the first row"},
        {"MATLAB durations with a unit",
         "Time,Accel\n0 sec,0.5\n0.001 sec,0.25\n0.002 sec,1\n0.003 sec,-1\n",
         {},
         "0 0.5\n0.001 0.25\n0.002 1\n0.003 -1\n",
         "durations with a unit as seconds from the first row"},
        {"a logger's date and clock time: --rate replaces them",
         "Datum;Uhrzeit;Wert\r\n12.03.2024;10:15:00,000;0,12\r\n12.03.2024;10:15:00,001;0,13\r\n"
         "12.03.2024;10:15:00,002;-0,5\r\n",
         {"--header", "1", "--rate", "1000", "--channel", "3"},
         computed_pairs({0.12, 0.13, -0.5}, 1000.0, 1.0),
         "time: i / 1000 Hz; acceleration: column 3 (\"Wert\")"},
        {"--scale from m/s2 to G",
         "Zeit;a [m/s2]\n0,000;1,2\n0,001;-4,9\n0,002;12,3\n0,003;-7,4\n0,004;2,9\n0,005;-10,8\n",
         {"--scale", "0.10197162129779283"},
         [] {
             // Times are the literal text "0.00" followed by the row index, so they run from 0.000
             // to 0.005. Each value is multiplied in double by the same factor given to --scale.
             // The third line, for example, is "0.002 " followed by 12.3 * 0.10197162129779283 at
             // 17 digits, so the converter must yield exactly that product.
             std::string text;
             const double values[] = {1.2, -4.9, 12.3, -7.4, 2.9, -10.8};
             for (int i = 0; i < 6; ++i) {
                 char line[80];
                 std::snprintf(line, sizeof line, "0.00%d %.17g\n", i,
                               values[i] * 0.10197162129779283);
                 text += line;
             }
             return text;
         }(),
         "acceleration: column 2 (\"a [m/s2]\"), times 0.10197162129779283"},
    };
    return table;
}

// The numbers of a text of pairs, as C's strtod reads them.
std::vector<double> numbers_of(const std::string& text) {
    // Splits on any whitespace, so a text of pairs gives one flat list in which times and values
    // alternate. strtod reads "0.000" and "0" alike as 0, which lets the direct pairs be written
    // with any number of digits.
    std::istringstream in(text);
    std::vector<double> values;
    std::string token;
    while (in >> token) {
        values.push_back(std::strtod(token.c_str(), nullptr));
    }
    return values;
}

// Fixture built with TO_PAIRS_PATH. Its helpers make folders under dir_ and run to_pairs or morvel
// with a chosen working folder, standard input and arguments.
class ToPairs : public morvel::test::ToolTest {
  protected:
    ToPairs() : ToolTest(TO_PAIRS_PATH) {}

    // A fresh folder in dir_ holding `files`.
    fs::path folder(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& files) const {
        // create_directories does nothing if the folder already exists, so a folder is only fresh
        // when its name is unique. Each test therefore gives its folders distinct names or
        // indices.
        const fs::path where = dir_ / name;
        fs::create_directories(where);
        for (const auto& [file, content] : files) {
            // Binary mode writes the bytes untouched, CR, LF and NUL included. The temporary
            // stream closes at the end of the statement, so the file is complete before any
            // program runs.
            std::ofstream(where / file, std::ios::binary) << content;
        }
        return where;
    }

    // The names of the files in `where`, sorted.
    static std::vector<std::string> listing(const fs::path& where) {
        // Collects plain names, without descending into subfolders. They are sorted because
        // directory_iterator has no fixed order, which lets a test compare the listing with an
        // exact list and so catch any temporary or partial file left beside the output.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    Outcome convert(const fs::path& where, std::vector<std::string> args) const {
        // Standard input is /dev/null and the working folder is `where`, so relative INPUT and
        // OUTPUT names resolve inside that folder.
        return run_program(TO_PAIRS_PATH, args, "/dev/null", where);
    }

    // morvel's report from "Total samples" on, and its morvel.out, for `pairs` in a folder of
    // its own.
    std::string morvel_figures(const std::string& label, const std::string& pairs) const {
        // Each label gets its own folder. morvel reads the name of its input file from standard
        // input, here the file "name" holding "pairs.txt".
        const fs::path where = folder("morvel-" + label, {{"pairs.txt", pairs}});
        std::ofstream(where / "name") << "pairs.txt\n";
        const Outcome r = run_program(MORVEL_PATH, {}, where / "name", where);
        EXPECT_EQ(r.status, 0) << label << ": " << r.err;
        // Only the report from " Total samples" on is kept, followed by morvel.out. Two runs on
        // pairs of equal numbers must therefore give equal strings. If the marker is missing, the
        // EXPECT fails and the whole output is used.
        const std::size_t from = r.out.find(" Total samples");
        EXPECT_NE(from, std::string::npos) << r.out;
        return r.out.substr(from == std::string::npos ? 0 : from) + "--- morvel.out\n" +
               read_file(where / "morvel.out");
    }
};

// Converts each dialect in its own folder and checks it four ways: the report line, the folder
// listing, the doubles bit for bit along with their shortest text, and morvel's figures against
// those of the direct pairs.
TEST_F(ToPairs, EveryDialectGivesMorvelTheFiguresOfTheSameNumbersWrittenDirectly) {
    // Folders are named by this index rather than by the row's name, since some names hold a
    // slash, as in "m/s2".
    int index = 0;
    for (const Dialect& dialect : dialects()) {
        SCOPED_TRACE(dialect.name);
        const std::string label = std::to_string(index++);
        const fs::path where = folder("convert-" + label, {{"export.csv", dialect.input}});
        // Options come first, then INPUT and OUTPUT.
        std::vector<std::string> args = dialect.options;
        args.insert(args.end(), {"export.csv", "pairs.txt"});
        const Outcome r = convert(where, args);
        // ASSERT ends the whole test at the first row that fails to convert, since every later
        // check needs pairs.txt.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(dialect.found), std::string::npos) << r.err;
        const std::string pairs = read_file(where / "pairs.txt");
        // Exactly the two files must remain: no temporary or partial file may be left after a
        // successful run.
        EXPECT_EQ(listing(where), (std::vector<std::string>{"export.csv", "pairs.txt"}));

        // The very doubles of the direct pairs, each in its shortest text.
        const std::vector<double> converted = numbers_of(pairs);
        const std::vector<double> direct = numbers_of(dialect.direct);
        // The index loops below rely on both lists having equal length.
        ASSERT_EQ(converted.size(), direct.size()) << pairs;
        for (std::size_t i = 0; i < direct.size(); ++i) {
            // memcmp compares the bits, so -0.0 and 0.0 count as different here, although
            // EXPECT_EQ on doubles would accept them as equal.
            EXPECT_EQ(std::memcmp(&converted[i], &direct[i], sizeof(double)), 0)
                << "number " << i << ": " << converted[i] << " " << direct[i];
        }
        std::istringstream tokens(pairs);
        std::string token;
        // Every output token must be the shortest text of its own double, so an export's "0.000"
        // must come out as "0". The counts were checked above, so converted[i] stays in range.
        for (std::size_t i = 0; tokens >> token; ++i) {
            EXPECT_EQ(token, shortest(converted[i]));
        }
        // Both texts go through morvel. Equal reports and equal morvel.out show the converted file
        // is read as the direct one is, not only number by number.
        EXPECT_EQ(morvel_figures("converted-" + label, pairs),
                  morvel_figures("direct-" + label, dialect.direct));
    }
}

TEST_F(ToPairs, NamesWithBlanksAndLettersBeyondAscii) {
    // The INPUT name holds a blank and a two-byte UTF-8 letter. The literal is split because 'f'
    // is a hex digit and would otherwise extend the \xBC escape.
    const std::string input =
        "Pr\xC3\xBC"
        "fstand Messung 3.csv";
    const std::string output = "Ergebnis \xCE\x94-Messung (G).txt";
    // Three rows with decimal commas. The expected text shows 0,0 written as "0" and 2 as "2".
    const fs::path where = folder("names", {{input, "t;a\n0,0;1,5\n0,1;-1,5\n0,2;2\n"}});
    const Outcome r = convert(where, {input, output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(where / output), "0 1.5\n0.1 -1.5\n0.2 2\n");
    // The report gives the count and the OUTPUT name as given, blanks included.
    EXPECT_NE(r.err.find("wrote 3 pairs to " + output), std::string::npos) << r.err;
}

// Every failure must exit with 1, name the place in its message and leave the folder as it was,
// whether or not an OUTPUT existed before.
TEST_F(ToPairs, FailuresNameThePlaceAndLeaveNoFileBehind) {
    const std::string good = "t;a\n0,0;1,5\n0,1;-1,5\n0,2;2\n";
    // One failing input, whose `message` must appear in standard error. `args`, when they name
    // export.csv, also give their own OUTPUT.
    const struct {
        const char* name;
        std::string input;  // "" for no input file at all
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"not a number",
         "t;a\n0,0;1,5\n0,1;1,5x\n0,2;2\n",
         {},
         "export.csv: line 3, column 5: \"1,5x\" is not a number; pairs.txt was not written"},
        {"inf",
         "t,a\n0,1\n0.1,2.5\n0.2,inf\n0.3,1\n0.4,2\n0.5,3\n0.6,4\n",
         {},
         "line 4, column 5: \"inf\" is not a number"},
        {"nan",
         "t,a\n0,1\n0.1,2.5\n0.2,-nan\n0.3,1\n0.4,2\n0.5,3\n0.6,4\n",
         {},
         "line 4, column 5: \"-nan\" is not a number"},
        {"beyond the doubles",
         "t,a\n0,1\n0.1,2.5\n0.2,1e999\n0.3,1\n0.4,2\n0.5,3\n",
         {},
         "line 4, column 5: \"1e999\" is beyond the range"},
        {"too few fields",
         "t;a;b\n0,0;1,5;1\n0,1;-1,5;1\n0,2;2;1\n0,3;2;1\n0,4;2;1\n0,5;2;1\n0,6;2\n",
         {},
         "line 8 has 2 fields, not 3 as the data from line 2"},
        {"rows of numbers before a change in the number of columns are data, not a header",
         [] {
             std::string text = "t;a;b\n0;1;2\n0,001;1;3\n";
             for (int i = 3; i < 40; ++i) {
                 text += (i < 10 ? "0,00" : "0,0") + std::to_string(i) + ";1\n";
             }
             return text;
         }(),
         {},
         "line 4 has 2 fields, not 3 as the data from line 2"},
        {"a bad cell in a file of two rows",
         "t;a\n0;1\n0,001;1,5x\n",
         {},
         "line 3, column 7: \"1,5x\" is not a number"},
        {"a point among decimal commas",
         "0 1,5\n0.001 -1,25\n",
         {},
         "its decimal mark is mixed: a point in line 2, column 1 (\"0.001\"), a comma in "
         "line 1, column 3 (\"1,5\"). Say which mark the file uses with --decimal comma or "
         "--decimal point"},
        {"a comma after a point on the same line",
         "0 1\n0.001 -1,25\n",
         {},
         "its decimal mark is mixed: a comma in line 2, column 7 (\"-1,25\"), a point in "
         "line 2, column 1 (\"0.001\")"},
        {"a bad cell in the only row",
         "t;a\n0;1,5x\n",
         {},
         "line 2, column 3: \"1,5x\" is not a number"},
        {"a point among decimal commas after a header, semicolons",
         "t;a\n0;1,5\n0,001;-1,25\n0.002;1\n0,003;1\n",
         {},
         "its decimal mark is mixed: a point in line 4, column 1 (\"0.002\"), a comma in "
         "line 2, column 3 (\"1,5\")"},
        {"a point among decimal commas, --decimal point",
         "0 1,5\n0.001 -1,25\n",
         {"--decimal", "point"},
         "line 1, column 3: \"1,5\" is not a number"},
        {"a point among decimal commas, --decimal comma",
         "0 1,5\n0.001 -1,25\n",
         {"--decimal", "comma"},
         "line 2, column 1: \"0.001\" is not a number"},
        {"a text line among the data",
         "Zeit;Beschl\n0;1,5\n0,001;2,5\nSensor ready\n0,002;1\n",
         {},
         "line 4 has 1 field, not 2 as the data from line 2: \"Sensor ready\"; pairs.txt was not "
         "written\nto_pairs: give --skip-text"},
        {"#NV in the acceleration column",
         "Zeit;Beschl\n0;1,5\n0,001;#NV\n0,002;1\n",
         {},
         "line 3, column 7: \"#NV\" is not a number"},
        {"#NV in the first row's acceleration: a row, not a header line",
         "Zeit;Beschl\n0;#NV\n0,001;1,5\n0,002;1\n",
         {},
         "line 2, column 3: \"#NV\" is not a number"},
        {"a thousands point that no cell of the first lines shows",
         "Zeit;Beschl\n0;1,5\n0,001;2,5\n0,002;25.018\n",
         {},
         "its decimal mark is mixed: a point in line 4, column 7 (\"25.018\"), a comma in line 2, "
         "column 3 (\"1,5\"). Say which mark the file uses with --decimal comma or --decimal "
         "point, and correct the cells with the other; or, if the point separates thousands, "
         "give --thousands point"},
        {"a thousands point that no cell of the first lines shows, far into the data",
         [] {
             std::string text = "Zeit;Beschl\n";
             for (int i = 0; i < 1500; ++i) {
                 text += std::to_string(i) + ";1,5\n";
             }
             return text + "1500;25.018\n";
         }(),
         {},
         "line 1502, column 6: \"25.018\" is not a number (its point stands between thousands); "
         "pairs.txt was not written\nto_pairs: give --thousands point"},
        {"--channel on a column named as a time, after a row index",
         ",time,accel\n0,0.0,0.5\n1,0.001,-0.25\n2,0.002,0.125\n",
         {"--channel", "2"},
         "the acceleration column given, column 2 (\"time\"), is named as a time\nto_pairs: give "
         "the time column too"},
        {"a clock time that does not read",
         "Time;Accel\n12:00:01.250;0,5\n12:00:01.251;-0,25\n12:00:0x;0,125\n",
         {},
         "line 4, column 1: \"12:00:0x\" is not one of the clock times of the first rows"},
        {"empty cell",
         "t;a\n0,0;1,5\n0,1;\n0,2;2\n0,3;2\n0,4;1\n0,5;2\n0,6;3\n",
         {},
         "line 3, column 5: the cell of column 2 is empty"},
        {"ambiguous",
         "0,1\n1,2\n2,3\n3,4\n4,5\n5,6\n",
         {},
         "in more than one way: 2 columns separated by commas (--separator comma "
         "--decimal point); or 1 column with decimal commas (--separator none --decimal comma)"},
        {"no numbers", "time;accel\nfirst;second\n", {}, "no line of it reads as numbers"},
        {"text after --header",
         "t;a\nunit;g\n0;1\n0,1;2\n",
         {"--header", "1"},
         "line 2, column 1: \"unit\" is not a number"},
        {"nothing after --header",
         "t;a\n0;1\n",
         {"--header", "2"},
         "it holds no text after its 2 header lines"},
        {"a byte that is not UTF-8 past the first megabyte",
         [] {
             std::string text = "t;a\n";
             for (int i = 0; i < 300000; ++i) {
                 text += "0;1\n";
             }
             return text + "0;1\xFF\n";
         }(),
         {},
         "line 300002, column 3: \"1\\xFF\" is not a number"},
        {"UTF-16 cut short",
         std::string("\xFF\xFE"
                     "0\0;\0"
                     "1\0\n\0"
                     "2",
                     11),
         {},
         "export.csv: the UTF-16 text ends in the middle of a character"},
        {"UTF-16 without a byte order mark, cut to an odd length",
         std::string("0\0;\0"
                     "1\0\n\0"
                     "2\0;\0"
                     "3\0\n",
                     11),
         {},
         "export.csv: the UTF-16 text ends in the middle of a character"},
        {"no such column name",
         good,
         {"--channel", "accel"},
         "no column is named \"accel\"; the names on line 1 are \"t\", \"a\""},
        {"no such column number",
         good,
         {"--channel", "3"},
         "the data have 2 columns, so there is no column 3 for the acceleration"},
        {"a product beyond the doubles names --scale",
         good,
         {"--scale", "1e308"},
         "export.csv: line 4, column 5: \"2\" times --scale 1e+308 is beyond the range of "
         "double-precision numbers; give a smaller --scale; pairs.txt was not written"},
        {"missing input", "", {}, "to_pairs: cannot open export.csv: "},
        {"unwritable output folder",
         good,
         {"export.csv", "no/such/folder/pairs.txt"},
         "to_pairs: cannot create no/such/folder/pairs.txt: "},
        {"output is the input",
         good,
         {"export.csv", "./export.csv"},
         "./export.csv is the input file itself"},
    };
    // Each case runs twice, once without and once with an earlier pairs.txt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool existing : {false, true}) {
            // Also with an earlier OUTPUT, which must stay as it was.
            std::vector<std::pair<std::string, std::string>> files;
            // An empty input stands for no export.csv at all, which the "missing input" case
            // needs.
            if (!c.input.empty()) {
                files.emplace_back("export.csv", c.input);
            }
            if (existing) {
                files.emplace_back("pairs.txt", "earlier pairs\n");
            }
            const fs::path where =
                folder(std::string("fail-") + (existing ? "old-" : "") + c.name, files);
            std::vector<std::string> args = c.args;
            // Cases whose args already name export.csv bring their own OUTPUT. The others get the
            // two default names appended.
            if (std::find(args.begin(), args.end(), "export.csv") == args.end()) {
                args.insert(args.end(), {"export.csv", "pairs.txt"});
            }
            const Outcome r = convert(where, args);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            // The expected listing is just the files created before the run, so any output or
            // leftover file beside them fails the check.
            std::vector<std::string> expected;
            for (const auto& file : files) {
                expected.push_back(file.first);
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(listing(where), expected);
            if (existing) {
                // A refused run must not touch an earlier OUTPUT.
                EXPECT_EQ(read_file(where / "pairs.txt"), "earlier pairs\n");
            }
            if (!c.input.empty()) {
                // The input must be left byte for byte as it was.
                EXPECT_EQ(read_file(where / "export.csv"), c.input);
            }
        }
    }
}

// A LabVIEW measurement file (.lvm) of several segments, each after a header of its own that
// ends as the first one does, as LabVIEW writes it with "Multi_Headings" on.
std::string labview_segments() {
    std::string text =
        "LabVIEW Measurement\t\r\nWriter_Version\t2\r\nReader_Version\t2\r\nSeparator\tTab\r\n"
        "Decimal_Separator\t.\r\nMulti_Headings\tYes\r\nX_Columns\tOne\r\n"
        "Time_Pref\tRelative\r\nOperator\tPruefstand 3\r\nDate\t2024/03/12\r\n"
        "Time\t10:15:00.1234567\r\n***End_of_Header***\t\r\n\t\r\n";
    for (int segment = 0; segment < 3; ++segment) {
        text += "Channels\t1\t\r\nSamples\t3\t\r\nDate\t2024/03/12\t\r\nTime\t10:15:0" +
                std::to_string(segment) + ".1234567\t\r\nX_Dimension\tTime\t\r\nX0\t" +
                std::to_string(segment) +
                ".0000000000000000E+0\t\r\nDelta_X\t0.001000\t\r\n***End_of_Header***\t\r\n"
                "X_Value\tUntitled\tComment\r\n";
        for (int i = 0; i < 3; ++i) {
            // For segment 1 and i = 1, this gives "1.001000\t-0.012000", read as the pair 1.001
            // -0.012. The middle sample of each segment is the negative one.
            text += std::to_string(segment) + ".00" + std::to_string(i) + "000\t" +
                    (i == 1 ? "-" : "") + "0.01" + std::to_string(i + 1) + "000\r\n";
        }
    }
    return text;
}

TEST_F(ToPairs, WhatIsSkippedIsNamedAndTheStatusIsThree) {
    // One input that converts with something skipped: the output must hold `pairs` exactly, and
    // `notice` must appear in standard error.
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> options;
        const char* pairs;
        const char* notice;
    } cases[] = {
        {"LabVIEW segments",
         labview_segments(),
         {},
         "0 0.011\n0.001 -0.012\n0.002 0.013\n1 0.011\n1.001 -0.012\n1.002 0.013\n2 0.011\n"
         "2.001 -0.012\n2.002 0.013\n",
         "joined 3 segments: skipped the header repeated before each further one (from lines "
         "26, 38)"},
        {"a logger's reset and a dropout, --skip-text",
         "Zeit;Beschl\n0;1,5\n0,001;#NV\n0,002;2\nSensor ready\n0,003;-1\n",
         {"--skip-text"},
         "0 1.5\n0.002 2\n0.003 -1\n",
         "skipped 2 lines among the data that did not read (--skip-text): lines 3, 5"},
        {"--rate keeps the place of a row skipped, not of a text line",
         "a\n0,5\nNaN\n0,25\nRESET\n1,5\n",
         {"--skip-text", "--rate", "10", "--separator", "none"},
         "0 0.5\n0.2 0.25\n0.3 1.5\n",
         "skipped 2 lines among the data that did not read (--skip-text): lines 3, 5"},
        {"more skipped lines than are named",
         "t;a\n0;1\nx\n1;2\nx\n2;3\nx\nx\nx\nx\n3;4\n",
         {"--skip-text"},
         "0 1\n1 2\n2 3\n3 4\n",
         "skipped 6 lines among the data that did not read (--skip-text): lines 3, 5, 7, 8, 9, "
         "...\n"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path where = folder("notice-" + std::to_string(index++), {{"in.csv", c.input}});
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"in.csv", "out.txt"});
        const Outcome r = convert(where, args);
        // Status 3 means the output was written, but something was skipped. In the --rate case,
        // times are i / 10 with i counting rows, NaN included. So 0,25 after NaN gets 0.2, while
        // RESET takes no index and 1,5 gets 0.3.
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(read_file(where / "out.txt"), c.pairs);
        EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
    }
}

TEST_F(ToPairs, OutputThatIsNoFileIsRefusedAndLeftAsItWas) {
    const std::string good = "t;a\n0,0;1,5\n0,1;-1,5\n0,2;2\n";
    const fs::path where = folder("no-file", {{"export.csv", good}});
    // Three outputs that are not regular files: a folder, a FIFO and a symbolic link whose target
    // does not exist.
    fs::create_directory(where / "folder");
    ASSERT_EQ(::mkfifo((where / "fifo").c_str(), 0644), 0);
    ::symlink("nowhere", (where / "dangling").c_str());
    // Each must be refused with status 1 and the same exact message. The checks after the loop
    // show none was replaced or removed.
    for (const char* output : {"folder", "fifo", "dangling"}) {
        const Outcome r = convert(where, {"export.csv", output});
        EXPECT_EQ(r.status, 1) << output;
        EXPECT_EQ(r.err, "to_pairs: cannot write " + std::string(output) +
                             ": it is not a file (a folder, a device, a pipe or a link to "
                             "nothing); give the name of a file\n");
    }
    EXPECT_TRUE(fs::is_directory(where / "folder"));
    EXPECT_TRUE(fs::is_fifo(where / "fifo"));
    EXPECT_TRUE(fs::is_symlink(where / "dangling"));
    EXPECT_EQ(listing(where),
              (std::vector<std::string>{"dangling", "export.csv", "fifo", "folder"}));
}

// Whether the build runs under a sanitizer, whose shadow memory no address-space limit
// leaves room for.
constexpr bool SANITIZED =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // __has_feature is tested inside its own #if under defined(__has_feature), so a compiler
    // without it never sees the call.
    true;
#else
    false;
#endif
#else
    false;
#endif

// OUTPUT is written as an editor saves: through a link to its target, with the mode of the
// file it replaces; and under a limit (file size, memory) the run fails with a message, the
// earlier OUTPUT as it was and nothing beside it.
TEST_F(ToPairs, OutputKeepsItsLinkAndModeAndLimitsLeaveItAsItWas) {
    // The rows are "i;k,25" with k = i % 7, so row 0 is "0;0,25" and row 1 is "1;1,25". The output
    // is many times 4096 bytes, which the file-size case below needs.
    std::string rows = "t;a\n";
    for (int i = 0; i < 4000; ++i) {
        rows += std::to_string(i) + ";" + std::to_string(i % 7) + ",25\n";
    }
    const fs::path where = folder("saved", {{"export.csv", rows}, {"target.txt", "earlier\n"}});
    // pairs.txt is a symbolic link to target.txt, whose mode is set to 0600. The run must write
    // through the link and keep that mode.
    fs::create_symlink("target.txt", where / "pairs.txt");
    ASSERT_EQ(::chmod((where / "target.txt").c_str(), 0600), 0);
    const Outcome r = convert(where, {"export.csv", "pairs.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(where / "pairs.txt"));
    // The first 20 characters are the three pairs "0 0.25\n1 1.25\n2 2.25", made of 7 + 7 + 6
    // bytes.
    EXPECT_EQ(read_file(where / "target.txt").substr(0, 20), "0 0.25\n1 1.25\n2 2.25");
    struct stat info {};
    ASSERT_EQ(::stat((where / "target.txt").c_str(), &info), 0);
    // Masking with 07777 keeps the permission and set-id bits and drops the file-type bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // One resource limit, set in the started process as both its soft and hard value. The run must
    // end with status 1 and with `message` as its last part.
    const struct {
        const char* what;
        int resource;
        rlim_t limit;
        std::string input;
        const char* message;
    } limits[] = {
        {"file size", RLIMIT_FSIZE, 4096, rows,
         "to_pairs: cannot write pairs.txt: File too large. A file-size limit of the session "
         "(ulimit -f) or of its file system (FAT32 holds 4 GiB at most) takes no larger file: "
         "raise the limit, or give a name on another disk. pairs.txt is left as it was.\n"},
        // An input as large as the whole address space allowed cannot be held.
        {"memory", RLIMIT_AS, rlim_t{64} << 20, std::string(std::size_t{64} << 20, '1'),
         "to_pairs: not enough memory to convert export.csv; pairs.txt was not written\n"},
    };
    // The memory case feeds an input of 64 << 20 = 67,108,864 bytes under an address-space limit
    // of the same size. The input alone fills that space, before any of the program's code and
    // stack.
    for (const auto& c : limits) {
        SCOPED_TRACE(c.what);
        if (c.resource == RLIMIT_AS && SANITIZED) {
            continue;  // the sanitizer's shadow memory needs more address space than any limit
        }
        const fs::path limited = folder(std::string("limit-") + c.what,
                                        {{"export.csv", c.input}, {"pairs.txt", "old\n"}});
        // The hook given to start sets the limit before to_pairs runs. With soft and hard equal,
        // the program cannot raise it again.
        const Outcome l = finish(start(TO_PAIRS_PATH, {"export.csv", "pairs.txt"}, limited, [&] {
            const rlimit limit{c.limit, c.limit};
            ::setrlimit(c.resource, &limit);
        }));
        EXPECT_EQ(l.status, 1) << l.err;
        // Only the text from the last "to_pairs: " on is compared, so earlier report lines do not
        // matter. If none is found, the whole standard error is compared.
        const std::size_t last_line = l.err.rfind("to_pairs: ");
        EXPECT_EQ(l.err.substr(last_line == std::string::npos ? 0 : last_line), c.message);
        // Nothing beside the old pairs.txt, and its content unchanged.
        EXPECT_EQ(listing(limited), (std::vector<std::string>{"export.csv", "pairs.txt"}));
        EXPECT_EQ(read_file(limited / "pairs.txt"), "old\n");
    }
}

// Ended by a signal while it waits for its input (a FIFO that the test holds open), to_pairs
// leaves the earlier OUTPUT and nothing beside it.
TEST_F(ToPairs, EveryEndingSignalLeavesNoPartialFile) {
    // Signals whose default action ends the process, each run in its own folder.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(signal_number);
        const fs::path where =
            folder("signal-" + std::to_string(signal_number), {{"pairs.txt", "earlier\n"}});
        // export.csv is a FIFO, so to_pairs blocks on reading it until the test closes it or the
        // signal arrives.
        ASSERT_EQ(::mkfifo((where / "export.csv").c_str(), 0600), 0);
        // Held open for reading and writing: to_pairs finds a writer and waits for the bytes.
        const int fifo = ::open((where / "export.csv").c_str(), O_RDWR);
        ASSERT_GE(fifo, 0);
        // The watch is set on the folder before to_pairs starts. A file it creates beside
        // pairs.txt therefore queues an event, even if that happens before the read below.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, where.c_str(), IN_CREATE), 0);
        const pid_t pid = start(TO_PAIRS_PATH, {"export.csv", "pairs.txt"}, where, [&] {
            std::signal(signal_number, SIG_DFL);  // as from a shell, whatever the test runner
        });
        // The file beside pairs.txt appears once to_pairs is past its set-up.
        while (listing(where).size() < 3) {
            char events[4096];
            // The listing is checked before each read, so a file already present needs no event.
            // Otherwise read blocks until a creation is reported.
            ASSERT_GT(::read(watch, events, sizeof events), 0);
        }
        ::close(watch);
        // The signal arrives while to_pairs waits on the FIFO, with its file beside pairs.txt
        // already made.
        ASSERT_EQ(::kill(pid, signal_number), 0);
        const Outcome r = finish(pid);
        ::close(fifo);
        // The program must end by this very signal rather than with an exit status. It must still
        // have removed its file beside pairs.txt.
        EXPECT_EQ(r.signal, signal_number) << r.err;
        EXPECT_EQ(listing(where), (std::vector<std::string>{"export.csv", "pairs.txt"}));
        EXPECT_EQ(read_file(where / "pairs.txt"), "earlier\n");
    }
}

// Names and cells are shown with their control characters escaped: a name cannot clear the
// terminal or break the line of its message.
// What to do is said without a way that loses a value, and a wide export's names in a line of
// bounded length.
TEST_F(ToPairs, MessagesSayWhatToDoInLinesOfBoundedLength) {
    const fs::path scaled = folder("scaled", {{"export.csv", "t;a\n0;1\n1;2\n"}});
    const Outcome product = convert(scaled, {"--scale", "1e308", "export.csv", "pairs.txt"});
    EXPECT_EQ(product.status, 1);
    EXPECT_TRUE(product.err.ends_with(
        "to_pairs: export.csv: line 3, column 3: \"2\" times --scale 1e+308 is beyond the range of "
        "double-precision numbers; give a smaller --scale; pairs.txt was not written\n"))
        << product.err;
    // The message must not suggest --skip-text, which would lose the cell instead of converting
    // it.
    EXPECT_EQ(product.err.find("--skip-text"), std::string::npos) << product.err;

    // 100,000 columns: twenty names, and how many more, in the report and in a refusal.
    constexpr int COLUMNS = 100'000;
    // The header becomes "t;c1;...;c99999", and each row "0;1;2;...", with cell i holding i % 10.
    std::string header = "t";
    std::string row = "0";
    for (int i = 1; i < COLUMNS; ++i) {
        header.append(";c").append(std::to_string(i));
        row.append(";").append(std::to_string(i % 10));
    }
    const fs::path wide = folder("wide", {{"export.csv", header + "\n" + row + "\n" + row + "\n"}});
    const Outcome converted = convert(wide, {"export.csv", "pairs.txt"});
    EXPECT_EQ(converted.status, 0) << converted.err.substr(0, 2000);
    const std::string names = "names from line 1: \"t\", \"c1\", \"c2\"";
    const std::size_t at = converted.err.find(names);
    ASSERT_NE(at, std::string::npos) << converted.err.substr(0, 2000);
    // If no newline follows, subtracting `at` from npos takes the rest of the text.
    const std::string line = converted.err.substr(at, converted.err.find('\n', at) - at);
    // Twenty names are shown, "t" and c1 to c19, and 100000 - 20 = 99980 are counted as more.
    EXPECT_TRUE(line.ends_with("\"c19\", and 99980 more")) << line;
    // The whole report staying under 4000 bytes shows the names were not all printed.
    EXPECT_LT(converted.err.size(), 4000u);
    // A refusal on the same wide file must bound its list of names the same way.
    const Outcome refused = convert(wide, {"--channel", "accel", "export.csv", "pairs.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no column is named \"accel\"; the names on line 1 are \"t\", "),
              std::string::npos)
        << refused.err.substr(0, 2000);
    EXPECT_NE(refused.err.find("\"c19\", and 99980 more"), std::string::npos);
    EXPECT_LT(refused.err.size(), 4000u);
}

TEST_F(ToPairs, NamesAndCellsAreShownEscaped) {
    // The second column's name begins with an ESC byte followed by a terminal control sequence.
    const fs::path where = folder("escaped", {{"export.csv", "t;\x1B[2Jred\n0;1\n1;2\n2;3\n"}});
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--channel", "blue", "export.csv", "pairs.txt"},
         "no column is named \"blue\"; the names on line 1 are \"t\", \"\\x1B[2Jred\""},
        {{"--channel", "\x1B]0;x\x07", "export.csv", "pairs.txt"},
         "no column is named \"\\x1B]0;x\\x07\""},
        {{"ex\x1B[31mport\n.csv", "pairs.txt"},
         "to_pairs: cannot open ex\\x1B[31mport\\x0A.csv: No such file or directory\n"},
    };
    // Each case must give status 1 and its message, with ESC shown as \x1B and a newline as \x0A.
    // No raw ESC byte may appear anywhere in standard error, and the text must end with a newline.
    for (const auto& c : cases) {
        const Outcome r = convert(where, c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
    }
}

TEST_F(ToPairs, OptionsSettleTheAmbiguousFile) {
    // Each line reads either as two comma-separated numbers or as one number with a decimal comma,
    // so the file alone is ambiguous.
    const std::string input = "0,1\n1,2\n2,3\n3,4\n4,5\n5,6\n";
    const struct {
        std::vector<std::string> options;
        const char* pairs;
    } cases[] = {
        {{"--separator", "comma"}, "0 1\n1 2\n2 3\n3 4\n4 5\n5 6\n"},
        {{"--decimal", "point"}, "0 1\n1 2\n2 3\n3 4\n4 5\n5 6\n"},
        {{"--separator", "none", "--rate", "10"},
         "0 0.1\n0.1 1.2\n0.2 2.3\n0.3 3.4\n0.4 4.5\n0.5 5.6\n"},
    };
    int index = 0;
    // With --separator none, each line is one number: "3,4" becomes 3.4 at time 3 / 10 = 0.3.
    for (const auto& c : cases) {
        const fs::path where = folder("settle-" + std::to_string(index++), {{"in.csv", input}});
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"in.csv", "out.txt"});
        const Outcome r = convert(where, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(where / "out.txt"), c.pairs);
    }
}

TEST_F(ToPairs, BadUsageExitsWithStatusTwoAndSaysWhy) {
    // Usage errors: each must give status 2, its message and the hint to run --help.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"in.csv"}, "give the INPUT and the OUTPUT file"},
        {{"a", "b", "c"}, "unexpected argument 'c'"},
        {{"--time", "1", "--rate", "100", "a", "b"}, "give --time or --rate, not both"},
        {{"--rate", "0", "a", "b"}, "--rate must be above 0"},
        {{"--rate", "fast", "a", "b"}, "--rate needs a number, not 'fast'"},
        {{"--scale", "inf", "a", "b"}, "--scale needs a number, not 'inf'"},
        {{"--separator", "colon", "a", "b"},
         "--separator must be comma, semicolon, tab, pipe, blank or none"},
        {{"--thousands", "blank", "a", "b"},
         "--thousands must be point, comma, apostrophe or none, not 'blank'"},
        {{"--decimal", "comma", "--thousands", "comma", "a", "b"},
         "--thousands cannot be the decimal mark"},
        {{"--skip-text=yes", "a", "b"}, "--skip-text takes no value"},
        {{"--decimal", "dot", "a", "b"}, "--decimal must be point or comma"},
        {{"--channel"}, "--channel needs a value"},
        {{"--colour", "a", "b"}, "unknown option '--colour'"},
        {{"--header", "-1", "a", "b"}, "--header needs a number of lines, not '-1'"},
        {{"--rate", "1e-310", "a", "b"},
         "--rate 1e-310 gives times i / 1e-310 beyond the range of double-precision numbers; "
         "give the sampling rate in Hz"},
        {{"a", ""}, "the OUTPUT name is empty"},
        {{"", "b"}, "the INPUT name is empty"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'to_pairs --help'"), std::string::npos) << r.err;
    }
    // After "--" a file may be named like an option: it is read, not taken for --help.
    const Outcome named = run({"--", "--help", "out.txt"});
    // After "--", the name "--help" is a missing INPUT. The run gives status 1 and names it, with
    // no help text on standard output.
    EXPECT_EQ(named.status, 1) << named.err;
    EXPECT_NE(named.err.find("--help"), std::string::npos) << named.err;
    EXPECT_EQ(named.out, "");
    // "/?" prints the same help text as "--help".
    EXPECT_EQ(run({"/?"}).out, run({"--help"}).out);
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    std::istringstream lines(help.out);
    // Every line of the help text is at most 100 characters.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 100u) << line;
    }
    // Each option must appear in the help together with its argument placeholder.
    for (const char* option :
         {"--time COL", "--channel COL", "--rate HZ", "--scale FACTOR", "--separator SEP",
          "--decimal MARK", "--header N", "--thousands MARK", "--skip-text"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
