// The input file's bytes through the operating-system layer: mapped views of a file, and read
// where a file gives no views (an empty file, a pipe).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>

#include "os/os.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

Bytes all_bytes(morvel::os::File& file, std::size_t view_limit = FileMapping::VIEW) {
    Bytes bytes;
    {
        FileMapping mapping(file, view_limit);
        for (std::span<const char> view = mapping.next(); !view.empty(); view = mapping.next()) {
            EXPECT_LE(view.size(), view_limit);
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

TEST(FileMapping, ViewsAFileWholeInViewsOfBoundedSizeOrInOne) {
    const std::size_t sizes[] = {1, 4096, FileMapping::VIEW, FileMapping::VIEW + 1,
                                 3 * FileMapping::VIEW + 777};
    for (const std::size_t size : sizes) {
        const TempFile temp(size);
        for (const bool whole : {false, true}) {
            morvel::os::Opened input = morvel::os::open_input(temp.path.string());
            ASSERT_TRUE(input.file.is_open()) << temp.path;
            const Bytes bytes =
                all_bytes(input.file, whole ? FileMapping::WHOLE_FILE : FileMapping::VIEW);
            EXPECT_EQ(bytes.viewed, temp.bytes) << size << " whole " << whole;
            EXPECT_EQ(bytes.views, whole ? 1 : (size + FileMapping::VIEW - 1) / FileMapping::VIEW)
                << size;
            // The file is positioned after the views.
            EXPECT_EQ(bytes.read_after, "") << size << " whole " << whole;
        }
    }
}

// A 32-bit build cannot view a file of more than 4 GiB in one view: the file is read instead,
// from its start.
TEST(FileMapping, GivesNoWholeViewOfAFileLargerThanTheAddressSpace) {
    if (SIZE_MAX > 0xFFFF'FFFFu) {
        GTEST_SKIP() << "a 64-bit build has the address space for any file";
    }
    const TempFile temp(4096);
    std::error_code error;
    fs::resize_file(temp.path, std::uint64_t{1} << 32 | 4096, error);  // sparse where it can be
    if (error) {
        GTEST_SKIP() << "cannot make a file of 4 GiB here: " << error.message();
    }
    morvel::os::Opened input = morvel::os::open_input(temp.path.string());
    ASSERT_TRUE(input.file.is_open()) << temp.path;
    {
        FileMapping mapping(input.file, FileMapping::WHOLE_FILE);
        EXPECT_TRUE(mapping.next().empty());
    }
    char buffer[4096];
    const morvel::os::File::ReadResult got = input.file.read(buffer);
    EXPECT_EQ(std::string(buffer, got.bytes), temp.bytes);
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
    EXPECT_TRUE(FileMapping(input.file, FileMapping::WHOLE_FILE).next().empty());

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

#if defined(_WIN32)
// Past the classic limit of 260 characters a name is given to the system as its full path in
// the \\?\ form, which takes any length without the long-path setting; shorter ones, and
// those in a namespace of their own, as they are. (Wine takes long paths either way, so the
// paths built are what is checked, and then a file through one.)
TEST(SystemPath, TakesTheLongFormPastTheClassicLimit) {
    const fs::path current = fs::current_path();
    const std::wstring here = current.wstring();
    const std::string long_name(300, 'n');
    const std::wstring long_wide(300, L'n');
    const std::wstring long_folder =
        LR"(\\server\share\)" + std::wstring(150, L'f') + L"\\" + std::wstring(150, L'g');
    const std::string long_folder_utf8 = fs::path(long_folder).string();
    const std::wstring separator = here.ends_with(L'\\') ? L"" : L"\\";

    struct Case {
        std::string name;
        std::wstring path;
    } const cases[] = {
        {"data.txt", L"data.txt"},
        {"sub/data.txt", L"sub/data.txt"},
        {"", L""},
        {"Pr\xc3\xbc"
         "fung.txt",
         L"Pr\u00fcfung.txt"},
        {long_name, LR"(\\?\)" + here + separator + long_wide},
        // The full path: forward slashes as backslashes, "." and ".." taken away.
        {"./sub/../" + long_name, LR"(\\?\)" + here + separator + long_wide},
        {long_folder_utf8,
         LR"(\\?\UNC\server\share\)" + std::wstring(150, L'f') + L"\\" + std::wstring(150, L'g')},
        {"\\\\?\\C:\\" + long_name, LR"(\\?\C:\)" + long_wide},
        {"\\\\.\\pipe\\" + long_name, LR"(\\.\pipe\)" + long_wide},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(morvel::os::system_path(c.name) == c.path) << c.name;
    }
}

TEST(SystemPath, OpensAFileThroughALongPath) {
    const fs::path top =
        fs::temp_directory_path() / ("morvel_long_" + std::to_string(std::random_device{}()));
    const fs::path folder = top / std::string(120, 'd') / std::string(120, 'e');
    fs::create_directories(folder);
    const std::string name = (folder / (std::string(40, 'f') + ".txt")).string();
    ASSERT_GT(name.size(), 260u);
    {
        morvel::os::Opened output = morvel::os::create_output(name.c_str());
        ASSERT_TRUE(output.file.is_open()) << morvel::os::error_text(output.error);
        EXPECT_EQ(output.file.write("0 1\n"), 0u);
    }
    morvel::os::Opened input = morvel::os::open_input(name);
    ASSERT_TRUE(input.file.is_open()) << morvel::os::error_text(input.error);
    char bytes[16];
    const morvel::os::File::ReadResult got = input.file.read(bytes);
    EXPECT_EQ(std::string(bytes, got.bytes), "0 1\r\n");
    input.file.close();
    EXPECT_TRUE(DeleteFileW(morvel::os::system_path(name).c_str()));
    // The folders, innermost first, through the long form too.
    for (const fs::path& made : {folder, folder.parent_path(), top}) {
        EXPECT_TRUE(RemoveDirectoryW(morvel::os::system_path(made.string()).c_str())) << made;
    }
}
#endif

}  // namespace

#if !defined(_WIN32)
// A file cut short by another process while a view of it is mapped. A child process maps the
// views and says so through a pipe; the test then cuts a file and lets the child touch a byte.
// What the child leaves on standard error, how it ends and whether the file it would remove on
// an interrupt is still there are what is watched.

enum class Touch {
    view,        // a byte of the file through the view now mapped
    other_file,  // a byte of another file, mapped directly, that is cut instead
    raise,       // no byte: the child sends itself SIGBUS
};

struct CutCase {
    const char* what;
    Touch touch;
    std::size_t view_limit;
    std::size_t cut;      // the size the cut file is given
    std::size_t touched;  // the byte touched, counted from the file's start
    bool ends_with_notice;
};

constexpr char NOTICE[] = "morvel: the file was cut short while it was read\n";

struct ChildEnd {
    int status = 0;
    std::string standard_error;
};

// The child's steps; its exit status 0 says that the byte touched was the file's, 2 that a
// step failed, 3 that the byte was wrong.
[[noreturn]] void run_child(const CutCase& c, const TempFile& file, const TempFile& other,
                            const TempFile& partial, int ready, int go, int error_end) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // the deaths expected here leave no core file
    if (::dup2(error_end, STDERR_FILENO) < 0) {
        ::_exit(2);
    }
    morvel::os::Opened input = morvel::os::open_input(file.path.string());
    // The action taken over is the default one, also where a sanitizer has its own.
    std::signal(SIGBUS, SIG_DFL);
    morvel::os::set_cut_short_notice(NOTICE);
    morvel::os::remove_on_interrupt(partial.path.string());
    FileMapping mapping(input.file, c.view_limit);
    // The view of the touched byte, after views before it.
    std::span<const char> view = mapping.next();
    std::size_t view_start = 0;
    while (c.touch == Touch::view && c.touched >= view_start + view.size() && !view.empty()) {
        view_start += view.size();
        view = mapping.next();
    }
    const int other_fd = ::open(other.path.c_str(), O_RDONLY);
    void* const other_view =
        ::mmap(nullptr, other.bytes.size(), PROT_READ, MAP_PRIVATE, other_fd, 0);
    if (!input.file.is_open() || view.empty() || other_view == MAP_FAILED) {
        ::_exit(2);
    }
    char signal_byte = 'r';
    if (::write(ready, &signal_byte, 1) != 1 || ::read(go, &signal_byte, 1) != 1) {
        ::_exit(2);
    }
    char byte = 0;
    const char* expected = nullptr;
    switch (c.touch) {
        case Touch::view:
            byte = *static_cast<const volatile char*>(view.data() + (c.touched - view_start));
            expected = &file.bytes[c.touched];
            break;
        case Touch::other_file:
            byte = static_cast<const volatile char*>(other_view)[c.touched];
            expected = &other.bytes[c.touched];
            break;
        case Touch::raise:
            std::raise(SIGBUS);
            ::_exit(2);
    }
    ::_exit(byte == *expected ? 0 : 3);
}

ChildEnd map_cut_and_touch(const CutCase& c, const TempFile& file, const TempFile& other,
                           const TempFile& partial) {
    int ready[2] = {-1, -1};
    int go[2] = {-1, -1};
    int error[2] = {-1, -1};
    if (::pipe(ready) != 0 || ::pipe(go) != 0 || ::pipe(error) != 0) {
        ADD_FAILURE() << "no pipes";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        ::close(error[0]);
        run_child(c, file, other, partial, ready[1], go[0], error[1]);
    }
    ::close(ready[1]);
    ::close(go[0]);
    ::close(error[1]);
    ChildEnd end;
    char signal_byte = 0;
    // The child's views are mapped once it says so (or it has ended, and the read finds that).
    if (child > 0 && ::read(ready[0], &signal_byte, 1) == 1) {
        const fs::path& cut = c.touch == Touch::other_file ? other.path : file.path;
        EXPECT_EQ(::truncate(cut.c_str(), static_cast<off_t>(c.cut)), 0) << cut;
        EXPECT_EQ(::write(go[1], &signal_byte, 1), 1);
    }
    ::close(go[1]);
    char buffer[256];
    ssize_t got;
    while ((got = ::read(error[0], buffer, sizeof buffer)) > 0) {
        end.standard_error.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(error[0]);
    ::close(ready[0]);
    EXPECT_GT(child, 0) << "no child process";
    if (child > 0) {
        EXPECT_EQ(::waitpid(child, &end.status, 0), child);
    }
    return end;
}

TEST(FileMapping, AFileCutShortUnderAViewEndsTheProcessWithTheNoticeAndRemovesItsOutput) {
    constexpr std::size_t VIEW = FileMapping::VIEW;
    constexpr std::size_t WHOLE = FileMapping::WHOLE_FILE;
    const CutCase cases[] = {
        {"a byte past the new end", Touch::view, VIEW, VIEW + VIEW / 2, 2 * VIEW - 1, true},
        {"the first byte of a view of a file cut to nothing", Touch::view, VIEW, 0, VIEW, true},
        {"a byte before the new end", Touch::view, VIEW, VIEW + VIEW / 2, VIEW + 1, false},
        {"a byte past the new end, whole view", Touch::view, WHOLE, VIEW + VIEW / 2, 3 * VIEW,
         true},
        {"the first byte of a file cut to nothing, whole view", Touch::view, WHOLE, 0, 0, true},
        {"a byte before the new end, whole view", Touch::view, WHOLE, VIEW + VIEW / 2, VIEW + 1,
         false},
        {"a byte of another mapped file cut short", Touch::other_file, VIEW, 0, 100, false},
        {"SIGBUS sent by the process itself", Touch::raise, VIEW, 0, 0, false},
    };
    for (const CutCase& c : cases) {
        const TempFile file(3 * VIEW + 777);
        const TempFile other(8192);
        const TempFile partial(10);
        const ChildEnd end = map_cut_and_touch(c, file, other, partial);
        // Every end removes the file being written, the notice's and any other SIGBUS's
        // default end alike; only a process that goes on keeps it.
        const bool goes_on = c.touch == Touch::view && !c.ends_with_notice;
        EXPECT_EQ(fs::exists(partial.path), goes_on) << c.what;
        if (c.ends_with_notice) {
            EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 1)
                << c.what << ": status " << end.status;
            EXPECT_EQ(end.standard_error, NOTICE) << c.what;
        } else if (c.touch == Touch::view) {
            EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
                << c.what << ": status " << end.status;
            EXPECT_EQ(end.standard_error, "") << c.what;
        } else {
            // Any other SIGBUS keeps its default action, after the file is removed.
            EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGBUS)
                << c.what << ": status " << end.status;
            EXPECT_EQ(end.standard_error, "") << c.what;
        }
    }
}
#endif
