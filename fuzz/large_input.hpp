// Large inputs for the fuzz targets: a text repeated until it spans several read blocks,
// read from a file by read_samples as the program reads it.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/analysis_run.hpp"
#include "fuzz_check.hpp"
#include "reader/samples.hpp"
#include "reference.hpp"

namespace morvel::fuzz {

struct RepeatedRead {
    reference::Analysis expected;  // the reference reading of the whole repeated text
    std::size_t size = 0;          // the repeated text's length
    ReadReport report;             // what read_samples told
    // Where the reference stopped, counted from the text: lines by line feeds, columns in
    // bytes, from 1.
    TextPosition expected_position;
};

// Repeats `text` to over `length` bytes and reads it through read_samples into `run`, whose
// samples and statistics must be cleared. Fails on a read error or a record left out.
inline RepeatedRead read_repeated(const char* text, std::size_t text_size, std::size_t length,
                                  AnalysisRun& run) {
    std::string large;
    while (large.size() <= length) {
        large.append(text, text_size);
    }
    RepeatedRead result;
    result.size = large.size();
    reference::read_records(result.expected, large.data(), large.data() + large.size());
    for (std::size_t i = 0; i < result.expected.stop.offset && i < large.size(); ++i) {
        result.expected_position =
            large[i] == '\n'
                ? TextPosition{result.expected_position.line + 1, 1}
                : TextPosition{result.expected_position.line, result.expected_position.column + 1};
    }

    // A temporary file of this process's own (replays may run side by side), opened as the
    // program opens its input.
    static std::random_device random;
    const auto path = std::filesystem::temp_directory_path() /
                      ("morvel-fuzz-" + std::to_string(random()) + ".txt");
    if (!std::ofstream(path, std::ios::binary)
             .write(large.data(), static_cast<std::streamsize>(large.size()))) {
        fail("cannot make the input file");
    }
    os::Opened input = os::open_input(path.string());
    std::error_code ignored;
    if (!input.file.is_open()) {
        std::filesystem::remove(path, ignored);
        fail("cannot open the input file");
    }
    run.input = std::move(input.file);
    result.report = read_samples(run);
    const ReadReport& report = result.report;
    run.input.close();
    std::filesystem::remove(path, ignored);
    if (report.error != 0 || report.records_left_out) {
        fail("read_samples reports error %d, records left out %d", report.error,
             report.records_left_out);
    }
    return result;
}

}  // namespace morvel::fuzz
