// Windows' own end-to-end rows: the reserved device names, morvel.out under other names, files
// held open without sharing by another program, a read-only morvel.out, names outside ASCII
// on a pipe, the bytes of text mode, and make_signal.exe's bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "expected_text.hpp"
#include "fixtures.hpp"
#include "sandbox.hpp"

namespace morvel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string EMPTY = "It is empty: check that it is the file meant, and that it was saved.";

// A name outside ASCII, in UTF-8.
const std::string TEST_STAND_NAME =
    "Pr\xc3\xbc"
    "fstand-\xc3\xa4.txt";
const fs::path TEST_STAND_PATH(u8"Pr\u00fcfstand-\u00e4.txt");

// The system's text for an error in UTF-8, without the line end that Windows adds.
std::string system_text(DWORD error) {
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, 512, nullptr);
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
        --length;
    }
    if (length == 0) {
        return "system error " + std::to_string(error);
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), size, nullptr,
                        nullptr);
    return result;
}

// lock_file.exe holding a file open without sharing, until dropped.
class LockedFile {
  public:
    explicit LockedFile(const fs::path& path) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE child_input = nullptr;
        HANDLE child_output = nullptr;
        if (!CreatePipe(&child_input, &input_, &inherit, 0) ||
            !CreatePipe(&output_, &child_output, &inherit, 0)) {
            return;
        }
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_input;
        startup.hStdOutput = child_output;
        startup.hStdError = child_output;
        const std::wstring program = windows_path(LOCK_FILE_BINARY);
        std::wstring command = L"\"" + program + L"\" \"" + path.wstring() + L"\"";
        PROCESS_INFORMATION process{};
        if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                           DETACHED_PROCESS, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
        }
        CloseHandle(child_input);
        CloseHandle(child_output);
        // Its first line: "locked", or why not.
        char c = 0;
        DWORD got = 0;
        while (process_ != nullptr && ReadFile(output_, &c, 1, &got, nullptr) && got == 1 &&
               c != '\n') {
            status_ += c == '\r' ? "" : std::string(1, c);
        }
    }
    ~LockedFile() {
        CloseHandle(input_);  // the end of its standard input: it lets go
        if (process_ != nullptr) {
            WaitForSingleObject(process_, 10'000);
            CloseHandle(process_);
        }
        CloseHandle(output_);
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    const std::string& status() const { return status_; }

  private:
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    HANDLE process_ = nullptr;
    std::string status_;
};

enum class Outcome {
    not_opened,   // "Failed to open file", exit 1; morvel.out as it was
    not_created,  // the input opened, "Failed to create output file", exit 1; morvel.out and
                  // the input as they were
    not_written,  // the input opened, "Failed to create output file", the report of the figures
                  // and that morvel.out was not written, exit 1; morvel.out as it was
    analysed,     // the whole report, exit 0; morvel.out holds the densities
};

struct WindowsCase {
    const char* label;
    std::string typed;  // the name on standard input, shown so in the messages
    std::function<void(const Sandbox&)> prepare;
    Outcome outcome;
    // The line on standard error, without its line end, or as much of it as is fixed (for an
    // analysis, the whole line; empty if there is none).
    std::string notice;
    Report report = NO_SAMPLES_REPORT;
    std::map<int, std::string> densities = {};
    const char* locked = nullptr;  // a file that another program holds during the run
    RunOptions options = {};
    // Why the row cannot be run here, once prepared; empty if it can.
    std::function<std::string(const Sandbox&)> obstacle = nullptr;
};

void PrintTo(const WindowsCase& c, std::ostream* os) {
    *os << c.label;
}

std::string cannot_open(const std::string& name, DWORD error) {
    return "morvel: cannot open " + name + ": " + system_text(error);
}

// Where a notice names the run's folder.
const std::string WORK_FOLDER = "{work folder}";

// The line names the folder and what to do.
std::string cannot_create(DWORD error) {
    return "morvel: cannot create morvel.out in " + WORK_FOLDER + ": " + system_text(error) +
           " The report gives the figures all the same. To have morvel.out: if another program "
           "has it open, close it there; if it is read-only, make it writable; or run morvel in "
           "a folder you may write to, such as one of your documents' folders.";
}

const std::string IS_THE_OUTPUT =
    "morvel: the input file is morvel.out itself, which this run would overwrite; copy it to "
    "another name first";

void write_data(const Sandbox& box) {
    box.write("data.txt", TWO_PEAKS_DATA);
}

class WindowsRunTest : public testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsRunTest, EndsWithTheRightMessagesAndFiles) {
    const WindowsCase& c = GetParam();
    Sandbox box;
    box.write("morvel.out", EARLIER_OUTPUT);
    if (c.prepare) {
        c.prepare(box);
    }
    if (c.obstacle) {
        if (const std::string why = c.obstacle(box); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    const std::string input_before =
        c.outcome == Outcome::not_created ? read_file(box.work() / c.typed) : "";
    std::optional<LockedFile> lock;
    if (c.locked != nullptr) {
        lock.emplace(box.path(c.locked));
        ASSERT_EQ(lock->status(), "locked");
    }

    const RunResult result = box.run(c.typed + "\n", c.options);
    lock.reset();

    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(result.exited) << "ended by exception " << std::hex << result.signal;
    if (c.outcome == Outcome::analysed) {
        EXPECT_EQ(result.exit_status, c.notice.empty() ? 0 : 2);
        EXPECT_EQ(result.out, transcript(c.typed, c.report));
        EXPECT_EQ(result.err, c.notice.empty() ? "" : c.notice + "\n");
        EXPECT_EQ(box.read("morvel.out"), density_file(c.report, c.densities));
        return;
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.outcome == Outcome::not_opened    ? failed_to_open(c.typed)
                          : c.outcome == Outcome::not_written ? not_written(c.typed, c.report)
                                                              : failed_to_create(c.typed));
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    std::string notice = c.notice;
    if (const std::size_t at = notice.find(WORK_FOLDER); at != std::string::npos) {
        const std::u8string folder = box.work().u8string();
        notice.replace(at, WORK_FOLDER.size(), std::string(folder.begin(), folder.end()));
    }
    EXPECT_TRUE(result.err.starts_with(notice))
        << "\"" << notice << "\" is not the start of " << result.err;
    SetFileAttributesW(box.path("morvel.out").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(read_file(box.path("morvel.out")), EARLIER_OUTPUT);
    if (c.outcome == Outcome::not_created) {
        EXPECT_EQ(read_file(box.work() / c.typed), input_before);
    }
}

std::string is_a_device(const std::string& name) {
    return "morvel: cannot open " + name + ": it is a device, not a file";
}

const WindowsCase DEVICE_CASES[] = {
    // The null device reads as an empty input.
    {"nul", "NUL", nullptr, Outcome::analysed, "morvel: NUL holds no numbers. " + EMPTY},
    {"nul_in_lower_case", "nul", nullptr, Outcome::analysed,
     "morvel: nul holds no numbers. " + EMPTY},
    // The console is no input file; here the run has none, and with one it is refused alike
    // (tests/e2e/windows_console_test.py).
    {"con", "CON", nullptr, Outcome::not_opened, is_a_device("CON")},
    {"con_in_lower_case", "con", nullptr, Outcome::not_opened, is_a_device("con")},
    {"conin", "CONIN$", nullptr, Outcome::not_opened, is_a_device("CONIN$")},
    {"con_in_a_folder", "sub\\CON",
     [](const Sandbox& box) { fs::create_directory(box.path("sub")); }, Outcome::not_opened,
     is_a_device("sub\\CON")},
    // A serial line would wait for ever for data, where it exists; absent, it is still a device.
    {"aux", "AUX", nullptr, Outcome::not_opened, is_a_device("AUX")},
    {"com1", "COM1", nullptr, Outcome::not_opened, is_a_device("COM1")},
    {"printer", "PRN", nullptr, Outcome::not_opened, is_a_device("PRN")},
};

// Folders of Windows' own forms are no input either (a plain one: run_test.cpp).
const WindowsCase FOLDER_CASES[] = {
    {"current_folder", ".", nullptr, Outcome::not_opened,
     "morvel: cannot open .: it is a folder, not a file"},
    {"drive_root", "Z:\\", nullptr, Outcome::not_opened,
     "morvel: cannot open Z:\\: it is a folder, not a file"},
};

const WindowsCase NAME_CASES[] = {
    {"missing_file", "nosuch.txt", nullptr, Outcome::not_opened,
     cannot_open("nosuch.txt", ERROR_FILE_NOT_FOUND)},
    {"missing_folder", "nosuch\\data.txt", nullptr, Outcome::not_opened,
     cannot_open("nosuch\\data.txt", ERROR_PATH_NOT_FOUND)},
    {"name_of_300_characters", std::string(300, 'n'), nullptr, Outcome::not_opened,
     "morvel: cannot open " + std::string(300, 'n') + ": "},
    {"name_of_5000_characters", std::string(5000, 'n'), nullptr, Outcome::not_opened,
     "morvel: cannot open " + std::string(5000, 'n') + ": "},
    {"backslashes", "sub\\data.txt",
     [](const Sandbox& box) {
         fs::create_directory(box.path("sub"));
         box.write("sub/data.txt", TWO_PEAKS_DATA);
     },
     Outcome::analysed, "", TWO_PEAKS_REPORT, TWO_PEAKS_DENSITIES},
    {"name_in_utf8", TEST_STAND_NAME,
     [](const Sandbox& box) {
         std::ofstream(box.work() / TEST_STAND_PATH, std::ios::binary) << TWO_PEAKS_DATA;
     },
     Outcome::analysed, "", TWO_PEAKS_REPORT, TWO_PEAKS_DENSITIES},
    {"standard_input_closed",
     "",
     nullptr,
     Outcome::not_opened,
     "morvel: no input file name was given",
     {},
     {},
     nullptr,
     RunOptions{.stdin_closed = true}},
    // Old Macintosh line ends: carriage returns alone are whitespace too.
    {"carriage_returns_alone", "data.txt",
     [](const Sandbox& box) {
         box.write("data.txt",
                   "0 2\r"
                   "1 0\r"
                   "2 2\r"
                   "3 0\r");
     },
     Outcome::analysed, "", TWO_PEAKS_REPORT, TWO_PEAKS_DENSITIES},
};

// morvel.out reached through other names is still refused before it is emptied.
const WindowsCase SAME_FILE_CASES[] = {
    {"morvel_out_in_capitals", "MORVEL.OUT", nullptr, Outcome::not_created, IS_THE_OUTPUT},
    {"morvel_out_through_its_folder", "..\\work\\morvel.out", nullptr, Outcome::not_created,
     IS_THE_OUTPUT},
    {"morvel_out_as_a_hard_link", "copy.txt",
     [](const Sandbox& box) { fs::create_hard_link(box.path("morvel.out"), box.path("copy.txt")); },
     Outcome::not_created, IS_THE_OUTPUT},
};

const WindowsCase LOCK_CASES[] = {
    // A program (a spreadsheet, say) that has the data file open without sharing.
    {"input_held_by_another_program",
     "data.txt",
     write_data,
     Outcome::not_opened,
     cannot_open("data.txt", ERROR_SHARING_VIOLATION),
     {},
     {},
     "data.txt"},
    // ... or morvel.out: the report still gives the figures, and the earlier results stay as
    // they were.
    {"output_held_by_another_program",
     "data.txt",
     write_data,
     Outcome::not_written,
     cannot_create(ERROR_SHARING_VIOLATION),
     TWO_PEAKS_REPORT,
     {},
     "morvel.out"},
    {"read_only_output",
     "data.txt",
     [](const Sandbox& box) {
         write_data(box);
         SetFileAttributesW(box.path("morvel.out").wstring().c_str(), FILE_ATTRIBUTE_READONLY);
     },
     Outcome::not_written,
     cannot_create(ERROR_ACCESS_DENIED),
     TWO_PEAKS_REPORT,
     {},
     nullptr,
     {},
     [](const Sandbox& box) -> std::string {
         const HANDLE handle =
             CreateFileW(box.path("morvel.out").wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         if (handle == INVALID_HANDLE_VALUE) {
             return "";
         }
         CloseHandle(handle);
         return "a read-only file opens for writing here (Wine run by root ignores the "
                "attribute)";
     }},
};

std::string case_name(const testing::TestParamInfo<WindowsCase>& case_info) {
    return case_info.param.label;
}

INSTANTIATE_TEST_SUITE_P(Devices, WindowsRunTest, testing::ValuesIn(DEVICE_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(Folders, WindowsRunTest, testing::ValuesIn(FOLDER_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(Names, WindowsRunTest, testing::ValuesIn(NAME_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(SameFile, WindowsRunTest, testing::ValuesIn(SAME_FILE_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(Locks, WindowsRunTest, testing::ValuesIn(LOCK_CASES), case_name);

// The bytes themselves: morvel.out in text mode, each line ended by CR LF.
TEST(WindowsTextModeTest, DensityFileLinesEndInCarriageReturnAndLineFeed) {
    Sandbox box;
    box.write("data.txt", TWO_PEAKS_DATA);
    const RunResult result = box.run("data.txt\n");
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(box.path("morvel.out")),
              crlf(density_file(TWO_PEAKS_REPORT, TWO_PEAKS_DENSITIES)));
}

// The bundled examples give the bytes of the Linux build (examples/*/report.txt and
// morvel.out), apart from the line ends.
class WindowsExampleTest : public testing::TestWithParam<const char*> {};

TEST_P(WindowsExampleTest, GivesTheBytesOfTheLinuxBuild) {
    const std::string name = GetParam();
    const fs::path example = fs::path(windows_path(MORVEL_EXAMPLES)) / name;
    std::string report = read_file(example / "report.txt");
    ASSERT_FALSE(report.empty()) << example;
    // The examples were made with the default banner; this build may have another.
    const std::string default_banner =
        "\n\n\n\n morvel, ver 1.0  July 15, 2003\n\n by morvel "
        "developers \n Email:  morvel@example.org ";
    ASSERT_TRUE(report.starts_with(default_banner));
    report.replace(0, default_banner.size(),
                   console_text("banner", {MORVEL_AUTHOR, MORVEL_CONTACT}));

    Sandbox box;
    box.write(name + ".txt", read_file(example / (name + ".txt")));
    const RunResult result = box.run(name + ".txt\n");
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, report);
    EXPECT_EQ(read_file(box.path("morvel.out")), crlf(read_file(example / "morvel.out")));
}

INSTANTIATE_TEST_SUITE_P(Examples, WindowsExampleTest, testing::Values("narrowband", "broadband"),
                         [](const testing::TestParamInfo<const char*>& case_info) {
                             return std::string(case_info.param);
                         });

// A name piped in the system's code page (as cmd's echo writes it to a pipe) opens the file
// of that name, and is shown in UTF-8.
TEST(WindowsNameTest, NameInTheSystemCodePageOpensItsFile) {
    const std::wstring name = TEST_STAND_PATH.wstring();
    BOOL lossy = FALSE;
    char bytes[64];
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(),
                            static_cast<int>(name.size()), bytes, sizeof bytes, nullptr, &lossy);
    if (length <= 0 || lossy) {
        GTEST_SKIP() << "the system's code page " << GetACP() << " has no " << TEST_STAND_NAME;
    }
    Sandbox box;
    std::ofstream(box.work() / TEST_STAND_PATH, std::ios::binary) << TWO_PEAKS_DATA;
    const RunResult result = box.run(std::string(bytes, static_cast<std::size_t>(length)) + "\n");
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, transcript(TEST_STAND_NAME, TWO_PEAKS_REPORT));
    EXPECT_EQ(result.err, "");
}

// A name from a file on standard input, in the forms Windows' editors and shells save: after
// a UTF-8 byte order mark (Notepad's "UTF-8 with BOM"), which is no part of it, or in UTF-16
// after its mark (PowerShell's >, Notepad's "Unicode").
std::string utf16(const std::string& text, bool big_endian) {
    const std::wstring wide = fs::path(std::u8string(text.begin(), text.end())).wstring();
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const wchar_t unit : wide) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>((unit >> 8) & 0xFF);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Letters of three scripts and a blank, between quotes as "Copy as path" gives them.
const std::string WIDE_NAME =
    "Pr\xc3\xbc"
    "fung \xce\x94 \xd0\x96.txt";

struct EncodedNameCase {
    const char* label;
    std::string input;  // standard input
    std::string name;   // the name it gives; the file of that name holds the data
};

void PrintTo(const EncodedNameCase& c, std::ostream* os) {
    *os << c.label;
}

const EncodedNameCase ENCODED_NAME_CASES[] = {
    {"utf8_byte_order_mark", "\xEF\xBB\xBF" + TEST_STAND_NAME + "\r\n", TEST_STAND_NAME},
    {"utf8_byte_order_mark_then_quotes", "\xEF\xBB\xBF\"" + WIDE_NAME + "\"\r\n", WIDE_NAME},
    {"utf16_little_endian", utf16(TEST_STAND_NAME + "\r\n", false), TEST_STAND_NAME},
    {"utf16_big_endian", utf16(TEST_STAND_NAME + "\r\n", true), TEST_STAND_NAME},
    {"utf16_quoted_with_blanks", utf16("\"" + WIDE_NAME + "\"\r\n", false), WIDE_NAME},
    // Without the mark, as cmd /u /c echo writes it: told by the NULs of its first line.
    {"utf16_little_endian_without_mark", utf16(TEST_STAND_NAME + "\r\n", false).substr(2),
     TEST_STAND_NAME},
    {"utf16_big_endian_without_mark", utf16(TEST_STAND_NAME + "\r\n", true).substr(2),
     TEST_STAND_NAME},
    {"utf16_without_mark_then_more_lines",
     utf16("\"" + WIDE_NAME + "\"\r\nsecond line\r\n", false).substr(2), WIDE_NAME},
    // Only the start of the input holds a mark: a lone EF or FF is a byte of a name.
    {"no_mark", "data.txt\r\n", "data.txt"},
};

class EncodedNameTest : public testing::TestWithParam<EncodedNameCase> {};

TEST_P(EncodedNameTest, OpensTheFileOfThatName) {
    const EncodedNameCase& c = GetParam();
    Sandbox box;
    std::ofstream(box.work() / fs::path(std::u8string(c.name.begin(), c.name.end())),
                  std::ios::binary)
        << TWO_PEAKS_DATA;
    const RunResult result = box.run(c.input);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, transcript(c.name, TWO_PEAKS_REPORT));
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncodedNameTest, testing::ValuesIn(ENCODED_NAME_CASES),
                         [](const testing::TestParamInfo<EncodedNameCase>& case_info) {
                             return std::string(case_info.param.label);
                         });

// A UTF-16 name that ends at a blank: the rest of its line, read in UTF-16 too, is quoted
// back in the advice.
TEST(EncodedNameFailureTest, RestOfAUtf16LineIsReadAsText) {
    Sandbox box;
    const RunResult result =
        box.run(utf16("Pr\xc3\xbc"
                      "fung \xce\x94.txt\r\n",
                      false));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, failed_to_open("Pr\xc3\xbc"
                                         "fung"));
    EXPECT_NE(result.err.find("; the name ended at the blank before \"\xce\x94.txt\". To give a "
                              "name with blanks, put it in double quotes: \"Pr\xc3\xbc"
                              "fung \xce\x94.txt\"\n"),
              std::string::npos)
        << result.err;
}

// peak_law reads its data twice; the null device, which reads as empty, is named as the
// device it is.
TEST(PeakLawDeviceTest, NullDeviceIsNamedAsADevice) {
    for (const char* name : {"NUL", "nul"}) {
        Sandbox box;
        const RunResult result = box.run_program(PEAK_LAW_BINARY, {name});
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "peak_law: cannot read " + std::string(name) + ": it is a device, not a file\n");
    }
}

// Each program says what it is: version information as Explorer's Details tab shows it, and a
// manifest that names the Windows versions and declares it aware of long paths.
std::wstring version_text(const std::vector<char>& info, const wchar_t* field) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(LR"(\StringFileInfo\040904B0\)") + field;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) {
        return L"";
    }
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(ProgramResourceTest, EachProgramHasVersionInformationAndAManifest) {
    const std::wstring version = fs::path(MORVEL_VERSION).wstring();
    for (const auto& [name, binary] :
         {std::pair{L"morvel", MORVEL_BINARY}, std::pair{L"to_pairs", TO_PAIRS_BINARY},
          std::pair{L"peak_law", PEAK_LAW_BINARY}, std::pair{L"make_signal", MAKE_SIGNAL_BINARY}}) {
        const std::wstring program = windows_path(binary);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
        ASSERT_GT(size, 0u) << binary;
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data())) << binary;
        EXPECT_TRUE(version_text(info, L"ProductName") == L"morvel") << binary;
        EXPECT_TRUE(version_text(info, L"ProductVersion") == version) << binary;
        EXPECT_TRUE(version_text(info, L"FileVersion") == version) << binary;
        EXPECT_TRUE(version_text(info, L"OriginalFilename") == std::wstring(name) + L".exe")
            << binary;
        EXPECT_TRUE(version_text(info, L"FileDescription").starts_with(std::wstring(name) + L" - "))
            << binary;
        EXPECT_TRUE(version_text(info, L"LegalCopyright").starts_with(L"Copyright ")) << binary;
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        const std::wstring fixed_version = std::to_wstring(HIWORD(fixed->dwProductVersionMS)) +
                                           L"." +
                                           std::to_wstring(LOWORD(fixed->dwProductVersionMS));
        EXPECT_TRUE(version.starts_with(fixed_version)) << binary;

        const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << binary;
        const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(found, nullptr) << binary << ": no manifest";
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        const std::string manifest(bytes, SizeofResource(module, found));
        FreeLibrary(module);
        for (const char* part :
             {"<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
              "true</longPathAware>",
              "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
              "<requestedExecutionLevel level=\"asInvoker\""}) {
            EXPECT_NE(manifest.find(part), std::string::npos) << binary << ": " << part;
        }
    }
}

// make_signal.exe writes the bytes of the Linux build, the same on standard output as in a
// file: each line ends in LF, or with --crlf in one CR LF; a name outside the ANSI code page
// is created as given.
struct SignalCase {
    const char* label;
    std::vector<std::string> options;  // after the example's own
    const char* output;                // the file written, or nullptr for standard output
    bool crlf;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.label;
}

const std::string DELTA_NAME = "\xce\x94-Messung.txt";  // Greek capital delta, in UTF-8

const SignalCase SIGNAL_CASES[] = {
    {"to_standard_output", {}, nullptr, false},
    {"to_standard_output_as_a_dash", {"--output", "-"}, nullptr, false},
    {"to_a_file", {"--output", "narrowband.txt"}, "narrowband.txt", false},
    {"to_a_name_outside_the_code_page", {"--output", DELTA_NAME}, DELTA_NAME.c_str(), false},
    {"crlf_to_standard_output", {"--crlf"}, nullptr, true},
    {"crlf_to_a_file", {"--crlf", "--output", "narrowband.txt"}, "narrowband.txt", true},
};

class MakeSignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(MakeSignalTest, WritesTheBytesOfTheLinuxBuild) {
    const SignalCase& c = GetParam();
    // examples/narrowband/narrowband.txt was made so on Linux.
    std::vector<std::string> arguments{"--kind", "narrowband", "--records", "20000", "--seed", "1"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    std::string expected =
        read_file(fs::path(windows_path(MORVEL_EXAMPLES)) / "narrowband" / "narrowband.txt");
    ASSERT_FALSE(expected.empty());
    if (c.crlf) {
        expected = crlf(expected);
    }

    Sandbox box;
    const RunResult result = box.run_program(MAKE_SIGNAL_BINARY, arguments);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    if (c.output == nullptr) {
        EXPECT_TRUE(result.out == expected)
            << "standard output differs from the expected " << expected.size() << " bytes ("
            << result.out.size() << " bytes)";
    } else {
        EXPECT_EQ(result.out, "");
        const fs::path written =
            box.work() / fs::path(std::u8string(c.output, c.output + std::strlen(c.output)));
        const std::string bytes = read_file(written);
        EXPECT_TRUE(bytes == expected)
            << written << " differs from the expected " << expected.size() << " bytes ("
            << bytes.size() << " bytes)";
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, MakeSignalTest, testing::ValuesIn(SIGNAL_CASES),
                         [](const testing::TestParamInfo<SignalCase>& case_info) {
                             return std::string(case_info.param.label);
                         });

// A tool's file that another program holds open (a spreadsheet that shows it) or that is
// read-only: refused before any work, with the advice morvel gives for morvel.out; the earlier
// file stays as it was, and nothing is left beside it.
struct ToolOutputCase {
    const char* label;
    const char* program;
    std::vector<std::string> arguments;
    const char* output;
    bool held;  // held open by another program; else read-only
};

void PrintTo(const ToolOutputCase& c, std::ostream* os) {
    *os << c.label;
}

const ToolOutputCase TOOL_OUTPUT_CASES[] = {
    {"to_pairs_output_held_open", TO_PAIRS_BINARY, {"export.csv", "pairs.txt"}, "pairs.txt", true},
    {"to_pairs_output_read_only", TO_PAIRS_BINARY, {"export.csv", "pairs.txt"}, "pairs.txt", false},
    {"peak_law_density_held_open",
     PEAK_LAW_BINARY,
     {"--density", "d.out", "data.txt"},
     "d.out",
     true},
    {"peak_law_picture_read_only", PEAK_LAW_BINARY, {"--svg", "p.svg", "data.txt"}, "p.svg", false},
    {"make_signal_output_held_open",
     MAKE_SIGNAL_BINARY,
     {"--records", "10", "--output", "m.txt"},
     "m.txt",
     true},
    {"make_signal_output_read_only",
     MAKE_SIGNAL_BINARY,
     {"--records", "10", "--output", "m.txt"},
     "m.txt",
     false},
};

class ToolOutputTest : public testing::TestWithParam<ToolOutputCase> {};

TEST_P(ToolOutputTest, IsRefusedWithWhatToDo) {
    const ToolOutputCase& c = GetParam();
    Sandbox box;
    box.write("export.csv", "t;a\n0;1,5\n1;2,5\n");
    box.write("data.txt", TWO_PEAKS_DATA);
    box.write(c.output, "earlier\n");
    const std::wstring path = box.path(c.output).wstring();
    std::optional<LockedFile> lock;
    if (c.held) {
        lock.emplace(box.path(c.output));
        ASSERT_EQ(lock->status(), "locked");
    } else {
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    const RunResult result = box.run_program(c.program, c.arguments);
    lock.reset();
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    const std::string program = fs::path(c.program).stem().string();
    EXPECT_EQ(result.err,
              program + ": cannot write " + c.output + ": " +
                  system_text(c.held ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED) +
                  " If another program has it open, close it there; if it is read-only, make it "
                  "writable; or give another name.\n");
    EXPECT_EQ(box.read(c.output), "earlier\n");
    for (const auto& entry : fs::directory_iterator(box.work())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".partial-")) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, ToolOutputTest, testing::ValuesIn(TOOL_OUTPUT_CASES),
                         [](const testing::TestParamInfo<ToolOutputCase>& case_info) {
                             return std::string(case_info.param.label);
                         });

TEST(MakeSignalFailureTest, NamesTheFileAndTheSystemsReason) {
    Sandbox box;
    const RunResult result =
        box.run_program(MAKE_SIGNAL_BINARY, {"--records", "10", "--output", "nosuch\\signal.txt"});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "make_signal: cannot create nosuch\\signal.txt: " +
                              system_text(ERROR_PATH_NOT_FOUND) + "\n");
}

}  // namespace
}  // namespace morvel::e2e
