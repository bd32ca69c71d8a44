// Large inputs for the fuzz targets: a text repeated until it spans several read blocks,
// read from a file by read_samples as the program reads it.
#pragma once

#include <string>

#if defined(_WIN32)
#include <filesystem>
#include <fstream>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "analysis_run.hpp"
#include "fuzz_check.hpp"
#include "reference.hpp"
#include "samples.hpp"

namespace morvel::fuzz {

struct RepeatedRead {
    reference::Analysis expected;  // the reference reading of the whole repeated text
    std::size_t size = 0;          // the repeated text's length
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

#if defined(_WIN32)
    // No memory file here: a temporary file, opened as the program opens its input.
    const auto path = std::filesystem::temp_directory_path() / "morvel-fuzz-input.txt";
    std::ofstream(path, std::ios::binary)
        .write(large.data(), static_cast<std::streamsize>(large.size()));
    os::Opened input = os::open_input(path.string());
    if (!input.file.is_open()) {
        fail("cannot make the input file");
    }
    run.input = std::move(input.file);
    const ReadReport report = read_samples(run);
    run.input.close();
    std::filesystem::remove(path);
#else
    const int fd = ::memfd_create("morvel-fuzz", 0);
    if (fd < 0 || ::write(fd, large.data(), large.size()) != static_cast<ssize_t>(large.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        fail("cannot make the input file");
    }
    run.input = os::File(fd);
    const ReadReport report = read_samples(run);
    run.input.close();
#endif
    if (report.error != 0 || report.records_left_out) {
        fail("read_samples reports error %d, records left out %d", report.error,
             report.records_left_out);
    }
    return result;
}

}  // namespace morvel::fuzz
