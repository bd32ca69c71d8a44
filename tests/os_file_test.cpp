// The input file's bytes through the operating-system layer: mapped views of a file, and read
// where a file gives no views (an empty file, a pipe).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>

#include "os.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using morvel::os::FileMapping;

// A file of `size` bytes of a repeating pattern, removed at the end.
struct TempFile {
    fs::path path;
    std::string bytes;

    explicit TempFile(std::size_t size)
        : path(fs::temp_directory_path() /
               ("morvel_os_file_" + std::to_string(std::random_device{}()) + ".txt")) {
        for (std::size_t i = 0; i < size; ++i) {
            bytes += static_cast<char>('a' + i % 23);
        }
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

// Everything the mapping views, then what File::read gives after it.
struct Bytes {
    std::string viewed;
    std::size_t views = 0;
    std::string read_after;
};

Bytes all_bytes(morvel::os::File& file) {
    Bytes bytes;
    {
        FileMapping mapping(file);
        for (std::span<const char> view = mapping.next(); !view.empty(); view = mapping.next()) {
            EXPECT_LE(view.size(), FileMapping::VIEW);
            bytes.viewed.append(view.data(), view.size());
            ++bytes.views;
        }
    }
    char buffer[4096];
    for (;;) {
        const morvel::os::File::ReadResult got = file.read(buffer);
        EXPECT_EQ(got.error, 0);
        if (got.bytes == 0) {
            break;
        }
        bytes.read_after.append(buffer, got.bytes);
    }
    return bytes;
}

TEST(FileMapping, ViewsAFileWholeInViewsOfBoundedSize) {
    const std::size_t sizes[] = {1, 4096, FileMapping::VIEW, FileMapping::VIEW + 1,
                                 3 * FileMapping::VIEW + 777};
    for (const std::size_t size : sizes) {
        const TempFile temp(size);
        morvel::os::Opened input = morvel::os::open_input(temp.path.string());
        ASSERT_TRUE(input.file.is_open()) << temp.path;
        const Bytes bytes = all_bytes(input.file);
        EXPECT_EQ(bytes.viewed, temp.bytes) << size;
        EXPECT_EQ(bytes.views, (size + FileMapping::VIEW - 1) / FileMapping::VIEW) << size;
        EXPECT_EQ(bytes.read_after, "") << size;  // the file is positioned after the views
    }
}

// Bytes written after the mapping was made are read on after the views.
TEST(FileMapping, ReadOnAfterTheViews) {
    const TempFile temp(5000);
    morvel::os::Opened input = morvel::os::open_input(temp.path.string());
    ASSERT_TRUE(input.file.is_open()) << temp.path;
    Bytes bytes;
    {
        FileMapping mapping(input.file);
        std::ofstream(temp.path, std::ios::binary | std::ios::app) << "appended";
        for (std::span<const char> view = mapping.next(); !view.empty(); view = mapping.next()) {
            bytes.viewed.append(view.data(), view.size());
        }
    }
    char buffer[64];
    const morvel::os::File::ReadResult got = input.file.read(buffer);
    EXPECT_EQ(bytes.viewed, temp.bytes);
    EXPECT_EQ(std::string(buffer, got.bytes), "appended");
}

TEST(FileMapping, GivesNoViewsOfAnEmptyFileOrAPipe) {
    const TempFile empty(0);
    morvel::os::Opened input = morvel::os::open_input(empty.path.string());
    ASSERT_TRUE(input.file.is_open()) << empty.path;
    EXPECT_TRUE(FileMapping(input.file).next().empty());

#if defined(_WIN32)
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    morvel::os::File pipe(read_end);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(write_end, "0 1\n", 4, &written, nullptr));
    CloseHandle(write_end);
#else
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    morvel::os::File pipe(ends[0]);
    ASSERT_EQ(::write(ends[1], "0 1\n", 4), 4);
    ::close(ends[1]);
#endif
    const Bytes bytes = all_bytes(pipe);
    EXPECT_EQ(bytes.views, 0u);
    EXPECT_EQ(bytes.read_after, "0 1\n");
}

}  // namespace
