// Outputs written whole (os::OutputFile): in place only when committed, with the mode of the
// file replaced, through a link to its target, removed when the process is ended by a signal
// or meets the file-size limit; names of outputs compared by identity; names shown with their
// control characters escaped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/shown_text.hpp"
#include "os/os.hpp"

#if !defined(_WIN32)
#include <csignal>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using morvel::os::OutputFile;
constexpr morvel::os::LineEnds AS_WRITTEN = morvel::os::LineEnds::as_written;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder, removed at the end; outputs are written there by relative or full names.
class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() / ("morvel_output_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string at(const std::string& name) const { return (dir_ / name).string(); }

    // The names in the folder, sorted: no file beside may be left.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(OutputFileTest, TheNameHoldsTheOldBytesOrTheNewNeverAPart) {
    write_file(dir_ / "old.txt", "old bytes\n");
    {
        OutputFile output;
        ASSERT_EQ(output.open(at("old.txt"), AS_WRITTEN).error, 0u);
        EXPECT_TRUE(output.replaces());
        EXPECT_EQ(output.write("new "), 0u);
        EXPECT_EQ(output.write("bytes\n"), 0u);
        EXPECT_EQ(read_file(dir_ / "old.txt"), "old bytes\n");  // nothing in place yet
        EXPECT_EQ(listing().size(), 2u);                        // the file beside
        EXPECT_EQ(output.commit().error, 0u);
    }
    EXPECT_EQ(read_file(dir_ / "old.txt"), "new bytes\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"old.txt"});
    // Dropped before the commit, as on any failure: the old bytes stay, nothing is left.
    {
        OutputFile output;
        ASSERT_EQ(output.open(at("old.txt"), AS_WRITTEN).error, 0u);
        output.write("half");
    }
    EXPECT_EQ(read_file(dir_ / "old.txt"), "new bytes\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"old.txt"});
    // A new name, and a name that is no file.
    {
        OutputFile output;
        ASSERT_EQ(output.open(at("new.txt"), AS_WRITTEN).error, 0u);
        EXPECT_FALSE(output.replaces());
        output.write("x\n");
        EXPECT_EQ(output.commit().error, 0u);
    }
    EXPECT_EQ(read_file(dir_ / "new.txt"), "x\n");
    // A text file gets the system's line ends, as morvel.out has them.
    {
        OutputFile output;
        ASSERT_EQ(output.open(at("text.txt"), morvel::os::LineEnds::platform).error, 0u);
        output.write("a\nb\n");
        EXPECT_EQ(output.commit().error, 0u);
    }
#if defined(_WIN32)
    EXPECT_EQ(read_file(dir_ / "text.txt"), "a\r\nb\r\n");
#else
    EXPECT_EQ(read_file(dir_ / "text.txt"), "a\nb\n");
#endif
    fs::create_directory(dir_ / "folder");
    OutputFile folder;
    const morvel::os::OutputError refused = folder.open(at("folder"), AS_WRITTEN);
    EXPECT_EQ(refused.error, morvel::os::NOT_A_FILE);
    EXPECT_EQ(refused.step, morvel::os::OutputStep::name);
    OutputFile nowhere;
    const morvel::os::OutputError missing = nowhere.open(at("no/such/folder/x.txt"), AS_WRITTEN);
    EXPECT_NE(missing.error, 0u);
    EXPECT_EQ(missing.step, morvel::os::OutputStep::folder);
    EXPECT_EQ(listing(), (std::vector<std::string>{"folder", "new.txt", "old.txt", "text.txt"}));
}

TEST_F(OutputFileTest, ManyMegabytesInWritesOfAnySizeArriveWhole) {
    // The disk's work is started on whole pages every few megabytes as they are written; the
    // pieces fall across those bounds and pages in every way, the last page left partial.
    std::string expected;
    std::mt19937 random(7);
    OutputFile output;
    ASSERT_EQ(output.open(at("large.txt"), AS_WRITTEN).error, 0u);
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{4095}, std::size_t{4097}, (std::size_t{4} << 20) - 4096,
          std::size_t{1} << 20, (std::size_t{3} << 20) + 1, std::size_t{5} << 20,
          std::size_t{12345}}) {
        std::string piece(size, '\0');
        for (char& c : piece) {
            c = static_cast<char>('a' + random() % 26);
        }
        ASSERT_EQ(output.write(piece), 0u);
        expected += piece;
    }
    ASSERT_EQ(output.commit().error, 0u);
    EXPECT_TRUE(read_file(dir_ / "large.txt") == expected);
    EXPECT_EQ(listing(), std::vector<std::string>{"large.txt"});
}

TEST_F(OutputFileTest, NamesOfOneFileAreTheSameOutput) {
    write_file(dir_ / "a", "a");
    fs::create_directory(dir_ / "sub");
    const struct {
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {at("a"), at("a"), true},
        {at("a"), at("sub/../a"), true},
        {at("a"), (dir_ / "." / "a").string(), true},
        {at("absent"), at("sub/../absent"), true},  // neither exists yet
        {at("a"), at("b"), false},
        {at("absent"), at("sub/absent"), false},
        {at("a"), at("sub/a"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morvel::os::same_output(c.a, c.b), c.same) << c.a << " " << c.b;
    }
#if !defined(_WIN32)
    fs::create_symlink("a", dir_ / "link");
    EXPECT_TRUE(morvel::os::same_output(at("link"), at("a")));
#endif
}

TEST(ShownText, ControlCharactersAndWhatIsNotUtf8AreEscaped) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"C:\\Users\\Jane Doe\\run 3.txt", "C:\\Users\\Jane Doe\\run 3.txt"},
        {"Pr\xC3\xBC"
         "fstand-\xE2\x82\xAC-\xF0\x9F\x98\x80",
         "Pr\xC3\xBC"
         "fstand-\xE2\x82\xAC-\xF0\x9F\x98\x80"},
        {"line\nbreak\r\ttab", "line\\x0Abreak\\x0D\\x09tab"},
        {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {"del\x7F", "del\\x7F"},
        {"c1 \xC2\x9B"
         "31m",
         "c1 \\xC2\\x9B31m"},                  // CSI as one character of UTF-8
        {"nbsp \xC2\xA0.", "nbsp \xC2\xA0."},  // U+00A0 is no control character
        {"latin1 \xFC!", "latin1 \\xFC!"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
        {std::string("nul\0x", 5), "nul\\x00x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morvel::shown_text(c.text), c.shown) << c.text;
    }
}

#if !defined(_WIN32)

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The file beside, the one name in the folder that starts so.
fs::path beside_in(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(".partial-")) {
            return entry.path();
        }
    }
    return {};
}

TEST_F(OutputFileTest, TheReplacedFileKeepsItsModeAndALinkItsTarget) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}}) {
        write_file(dir_ / "private.txt", "old");
        ASSERT_EQ(::chmod((dir_ / "private.txt").c_str(), mode), 0);
        OutputFile output;
        ASSERT_EQ(output.open(at("private.txt"), AS_WRITTEN).error, 0u);
        output.write("new");
        // Readable by its owner alone until it is whole, whatever the mode it will have.
        EXPECT_EQ(mode_of(beside_in(dir_)), mode_t{0600});
        ASSERT_EQ(output.commit().error, 0u);
        EXPECT_EQ(mode_of(dir_ / "private.txt"), mode);
        EXPECT_EQ(read_file(dir_ / "private.txt"), "new");
    }
    // A new file gets what the process's mask leaves of 0666.
    const mode_t mask = ::umask(027);
    {
        OutputFile output;
        ASSERT_EQ(output.open(at("fresh.txt"), AS_WRITTEN).error, 0u);
        ASSERT_EQ(output.commit().error, 0u);
    }
    ::umask(mask);
    EXPECT_EQ(mode_of(dir_ / "fresh.txt"), mode_t{0640});
    // Through a link, relative and in another folder: the target gets the bytes.
    fs::create_directory(dir_ / "data");
    write_file(dir_ / "data" / "target.txt", "old target");
    fs::create_symlink("data/target.txt", dir_ / "link.txt");
    {
        OutputFile output;
        ASSERT_EQ(output.open(at("link.txt"), AS_WRITTEN).error, 0u);
        output.write("through the link");
        ASSERT_EQ(output.commit().error, 0u);
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(read_file(dir_ / "data" / "target.txt"), "through the link");
    EXPECT_EQ(fs::directory_iterator(dir_ / "data")->path().filename(), "target.txt");
    // A dangling link and a FIFO are no files to replace.
    fs::create_symlink("nowhere", dir_ / "dangling");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    for (const char* name : {"dangling", "fifo"}) {
        OutputFile output;
        EXPECT_EQ(output.open(at(name), AS_WRITTEN).error, morvel::os::NOT_A_FILE) << name;
    }
}

// Runs `in_child` in a child process as an ordinary user: nobody when the test runs as root,
// in a folder it may write to; its exit status, or -1. Empty `why` if it ran, else why not.
template <typename InChild>
int as_ordinary_user(const fs::path& dir, InChild in_child, std::string& why) {
    why.clear();
    if (::geteuid() == 0) {
        fs::permissions(dir, fs::perms::all);
        fs::permissions(dir.parent_path(), fs::perms::others_exec, fs::perm_options::add);
    }
    int report[2];
    if (::pipe(report) != 0) {
        why = "pipe failed";
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        constexpr uid_t NOBODY = 65534;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) {
            const char no = 'n';
            [[maybe_unused]] const ssize_t sent = ::write(report[1], &no, 1);
            ::_exit(126);
        }
        ::close(report[1]);
        ::_exit(in_child());
    }
    ::close(report[1]);
    char byte = 0;
    const bool refused = ::read(report[0], &byte, 1) == 1;
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (refused) {
        why = "root cannot become user nobody here";
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file the user may not write is refused before anything is created, naming the file; a
// folder that takes no new file, naming the folder. As cp refuses them: root writes any.
TEST_F(OutputFileTest, AFileOrFolderTheUserMayNotWriteIsRefusedBeforeAnythingIsCreated) {
    write_file(dir_ / "read_only.txt", "earlier");
    ASSERT_EQ(::chmod((dir_ / "read_only.txt").c_str(), 0444), 0);
    fs::create_directory(dir_ / "closed");
    write_file(dir_ / "closed" / "writable.txt", "earlier");
    ASSERT_EQ(::chmod((dir_ / "closed" / "writable.txt").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((dir_ / "closed").c_str(), 0555), 0);
    std::string why;
    const int status = as_ordinary_user(
        dir_,
        [&] {
            OutputFile file;
            const morvel::os::OutputError target = file.open(at("read_only.txt"), AS_WRITTEN);
            OutputFile in_folder;
            const morvel::os::OutputError folder =
                in_folder.open(at("closed/writable.txt"), AS_WRITTEN);
            return target.error == EACCES && target.step == morvel::os::OutputStep::name &&
                           folder.error == EACCES && folder.step == morvel::os::OutputStep::folder
                       ? 0
                       : 3;
        },
        why);
    ::chmod((dir_ / "closed").c_str(), 0755);
    if (!why.empty()) {
        GTEST_SKIP() << why << "; root writes any file";
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(listing(), (std::vector<std::string>{"closed", "read_only.txt"}));
    EXPECT_EQ(read_file(dir_ / "read_only.txt"), "earlier");
    EXPECT_EQ(read_file(dir_ / "closed" / "writable.txt"), "earlier");
    EXPECT_EQ(fs::directory_iterator(dir_ / "closed")->path().filename(), "writable.txt");
}

// In a child: two outputs in one folder opened and written, then the child waits for the
// test's signal (or meets the file-size limit it set); the parent sees that the earlier files
// are as they were and nothing is left beside them.
TEST_F(OutputFileTest, SignalsAndTheFileSizeLimitLeaveTheOldFileAndNothingBeside) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGQUIT,
                                    SIGXCPU, SIGVTALRM, SIGPROF, SIGRTMIN + 1}) {
        SCOPED_TRACE(signal_number);
        write_file(dir_ / "out.txt", "earlier");
        write_file(dir_ / "second.txt", "earlier second");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            // As a program starts from a shell: the signal's default action (a test run under
            // nohup would inherit SIGHUP ignored, which stays ignored).
            std::signal(signal_number, SIG_DFL);
            ::close(ready[0]);
            // The first output's name is not the second's: each is removed, not one twice. A
            // third, dropped before the signal, leaves the other two named.
            OutputFile output;
            OutputFile second;
            if (output.open(at("out.txt"), AS_WRITTEN).error != 0 || output.write("partial") != 0 ||
                second.open(at("second.txt"), AS_WRITTEN).error != 0 ||
                second.write("partial") != 0) {
                ::_exit(2);
            }
            {
                OutputFile dropped;
                if (dropped.open(at("out.txt"), AS_WRITTEN).error != 0) {
                    ::_exit(2);
                }
            }
            char byte = 'r';
            if (::write(ready[1], &byte, 1) != 1) {
                ::_exit(2);
            }
            for (;;) {
                ::pause();  // until the signal ends the process
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(listing().size(), 4u);
        ASSERT_EQ(::kill(child, signal_number), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(listing(), (std::vector<std::string>{"out.txt", "second.txt"}));
        EXPECT_EQ(read_file(dir_ / "out.txt"), "earlier");
        EXPECT_EQ(read_file(dir_ / "second.txt"), "earlier second");
    }
    // The file-size limit: the write fails with EFBIG instead of SIGXFSZ ending the process;
    // in one write, and after megabytes in many whose writing to the disk had begun.
    struct Limited {
        rlim_t limit;
        std::size_t piece;
        int pieces;
    };
    for (const Limited limited :
         {Limited{4096, 10000, 1},
          Limited{(rlim_t{9} << 20) + 5000, (std::size_t{1} << 20) + 7, 12}}) {
        SCOPED_TRACE(limited.limit);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit small{limited.limit, limited.limit};
            ::setrlimit(RLIMIT_FSIZE, &small);
            OutputFile output;
            if (output.open(at("out.txt"), AS_WRITTEN).error != 0) {
                ::_exit(2);
            }
            morvel::os::ErrorCode error = 0;
            for (int i = 0; i < limited.pieces && error == 0; ++i) {
                error = output.write(std::string(limited.piece, 'x'));
            }
            const morvel::os::OutputError done = output.commit();
            ::_exit(error == EFBIG && done.error == EFBIG &&
                            done.step == morvel::os::OutputStep::write
                        ? 0
                        : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(listing(), (std::vector<std::string>{"out.txt", "second.txt"}));
        EXPECT_EQ(read_file(dir_ / "out.txt"), "earlier");
    }
}

#endif

}  // namespace
