// Every program against every way a write can fail: a read-only output, a read-only folder, a
// full file system, a file-size limit, a memory limit, a closed, broken or full standard
// output, and each signal that ends a program while it works. Each run must end with its
// status and the line that says what happened and what to do, leave no file beside an output,
// and leave the earlier file as it was, or whole and new (morvel.out: emptied at the start by
// its rule, then whole or empty). The table runs as the test's user and, when that is root,
// as an ordinary user (nobody) too; a way that cannot be made says why it is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "expected_text.hpp"
#include "fixtures.hpp"
#include "sandbox.hpp"

namespace morvel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;
constexpr const char* EARLIER = "earlier\n";

enum class Program { morvel, to_pairs, peak_law, make_signal };

enum class Way {
    read_only_target,
    read_only_folder,
    full_file_system,
    file_size_limit,
    memory_limit,
    stdout_closed,
    stdout_broken_pipe,
    stdout_full,
    signal,
};

// Who runs the program: the test's own user, or (when that is root) nobody.
enum class User { test_user, nobody };

struct Case {
    Program program;
    Way way;
    int signal = 0;  // for Way::signal
};

const char* program_name(Program program) {
    switch (program) {
        case Program::morvel:
            return "morvel";
        case Program::to_pairs:
            return "to_pairs";
        case Program::peak_law:
            return "peak_law";
        case Program::make_signal:
            return "make_signal";
    }
    return "";
}

const char* binary(Program program) {
    switch (program) {
        case Program::morvel:
            return MORVEL_BINARY;
        case Program::to_pairs:
            return TO_PAIRS_BINARY;
        case Program::peak_law:
            return PEAK_LAW_BINARY;
        case Program::make_signal:
            return MAKE_SIGNAL_BINARY;
    }
    return "";
}

std::string way_name(const Case& c) {
    switch (c.way) {
        case Way::read_only_target:
            return "read_only_target";
        case Way::read_only_folder:
            return "read_only_folder";
        case Way::full_file_system:
            return "full_file_system";
        case Way::file_size_limit:
            return "file_size_limit";
        case Way::memory_limit:
            return "memory_limit";
        case Way::stdout_closed:
            return "stdout_closed";
        case Way::stdout_broken_pipe:
            return "stdout_broken_pipe";
        case Way::stdout_full:
            return "stdout_full";
        case Way::signal:
            return std::string("SIG") + sigabbrev_np(c.signal);
    }
    return "";
}

// The outputs each program writes here, first the one a failure names.
std::vector<std::string> outputs_of(Program program) {
    switch (program) {
        case Program::morvel:
            return {"morvel.out"};
        case Program::to_pairs:
            return {"pairs.txt"};
        case Program::peak_law:
            return {"d.out", "p.svg"};
        case Program::make_signal:
            return {"m.txt"};
    }
    return {};
}

constexpr int EXPORT_ROWS = 4000;

// An export as a spreadsheet writes it, and the pairs it gives.
std::string export_rows() {
    std::string rows = "t;a\n";
    for (int i = 0; i < EXPORT_ROWS; ++i) {
        rows += std::to_string(i) + ";" + std::to_string(i % 7) + ",25\n";
    }
    return rows;
}

std::string export_pairs() {
    std::string pairs;
    for (int i = 0; i < EXPORT_ROWS; ++i) {
        pairs += std::to_string(i) + " " + std::to_string(i % 7) + ".25\n";
    }
    return pairs;
}

constexpr const char* SIGNAL_RECORDS = "5000";

// The command line of a run: an output to standard output where the way is about it.
std::vector<std::string> arguments(const Case& c) {
    const bool to_stdout = c.way == Way::stdout_closed || c.way == Way::stdout_broken_pipe ||
                           c.way == Way::stdout_full;
    switch (c.program) {
        case Program::morvel:
            return {};
        case Program::to_pairs:
            return {"export.csv", "pairs.txt"};
        case Program::peak_law:
            return {"--density", "d.out", "--svg", "p.svg", "data.txt"};
        case Program::make_signal:
            if (to_stdout) {
                return {"--records", SIGNAL_RECORDS};
            }
            // Until the signal comes.
            return {"--records", c.way == Way::signal ? "1000000000000" : SIGNAL_RECORDS,
                    "--output", "m.txt"};
    }
    return {};
}

// The inputs and the earlier outputs.
void prepare(const Sandbox& box, const Case& c) {
    switch (c.program) {
        case Program::morvel:
            box.write("data.txt", TWO_PEAKS_DATA);
            break;
        case Program::to_pairs:
            box.write("export.csv", export_rows());
            break;
        case Program::peak_law:
            box.write("data.txt",
                      read_file(fs::path(MORVEL_EXAMPLES) / "broadband" / "broadband.txt"));
            break;
        case Program::make_signal:
            break;
    }
    // A full file system: morvel.out is emptied first, which would give it the room it needs;
    // here it is new.
    if (!(c.program == Program::morvel && c.way == Way::full_file_system)) {
        for (const std::string& output : outputs_of(c.program)) {
            box.write(output, EARLIER);
        }
    }
}

// The names in the work folder that are files beside an output.
std::vector<std::string> files_beside(const Sandbox& box) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(box.work())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".partial-")) {
            names.push_back(name);
        }
    }
    return names;
}

// The last line of `text`, without its line feed.
std::string last_line(std::string text) {
    if (text.ends_with('\n')) {
        text.pop_back();
    }
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

// What a run must leave.
enum class Earlier {
    unchanged,  // every earlier output as it was
    new_whole,  // every output written whole, with its new content
    emptied,    // morvel.out emptied (its rule), nothing in it
};

struct Expected {
    std::optional<int> status;  // the exit status, or nothing for a run ended by `signal`
    int signal = 0;
    std::string line;  // the last line on standard error; empty: not looked at (a success)
    Earlier earlier = Earlier::unchanged;
    std::string out;  // what standard output holds, where it is captured
};

const std::string TOO_LARGE =
    "File too large. A file-size limit of the session (ulimit -f) or of its file system (FAT32 "
    "holds 4 GiB at most) takes no larger file: raise the limit, or ";
const std::string NO_SPACE = "No space left on device. Make room on its disk, or ";
const std::string REFUSED =
    "If another program has it open, close it there; if it is read-only, make it writable; or ";
const std::string WRITABLE_FOLDER =
    "a folder you may write to, such as one of your documents' folders";

std::string working_folder(const Sandbox& box) {
    const std::u8string folder = fs::canonical(box.work()).u8string();
    return std::string(folder.begin(), folder.end());
}

// morvel's line on a morvel.out it could not create for `reason`.
std::string morvel_not_created(const Sandbox& box, const std::string& reason) {
    return "morvel: cannot create morvel.out in " + working_folder(box) + ": " + reason +
           ". The report gives the figures all the same. To have morvel.out: if another program "
           "has it open, close it there; if it is read-only, make it writable; or run morvel in " +
           WRITABLE_FOLDER + ".";
}

// Whether `status` is that of a run of `program` that wrote its files (peak_law: 3 after a
// notice on its figures, which the example may give).
bool succeeded(Program program, int status) {
    return status == 0 || (program == Program::peak_law && status == 3);
}

Expected expected(const Sandbox& box, const Case& c, User user) {
    const std::string program = program_name(c.program);
    const std::string first = outputs_of(c.program).front();
    const std::string prefix = program + ": ";
    const bool as_root = user == User::test_user && ::geteuid() == 0;
    const std::string morvel_report = transcript("data.txt", TWO_PEAKS_REPORT);
    Expected e;
    switch (c.way) {
        case Way::read_only_target:  // never as root
            e.status = 1;
            if (c.program == Program::morvel) {
                e.line = morvel_not_created(box, "Permission denied");
                e.out = not_written("data.txt", TWO_PEAKS_REPORT);
            } else {
                e.line = prefix + "cannot write " + first + ": Permission denied. " + REFUSED +
                         "give another name.";
            }
            return e;
        case Way::read_only_folder:
            if (c.program == Program::morvel && !as_root) {
                // morvel.out is written in place, and the user may write it.
                e.status = 0;
                e.earlier = Earlier::new_whole;
                e.out = morvel_report;
                return e;
            }
            e.status = 1;
            if (c.program == Program::morvel) {
                e.line = morvel_not_created(box, "Read-only file system");
                e.out = not_written("data.txt", TWO_PEAKS_REPORT);
            } else if (as_root) {
                // Mounted read-only: the file itself may not be written.
                e.line = prefix + "cannot write " + first + ": Read-only file system. " + REFUSED +
                         "give another name.";
            } else {
                e.line = prefix + "cannot write " + first +
                         ": its folder takes no new file (Permission denied); give a name in " +
                         WRITABLE_FOLDER + ". " + first + " is left as it was.";
            }
            return e;
        case Way::full_file_system:
        case Way::file_size_limit: {
            const bool full = c.way == Way::full_file_system;
            e.status = 1;
            if (c.program == Program::morvel) {
                e.line = "morvel: could not write morvel.out: " + (full ? NO_SPACE : TOO_LARGE) +
                         "run morvel in a folder on another disk. morvel.out is left empty; the "
                         "report gives the figures all the same.";
                e.earlier = Earlier::emptied;
                e.out = write_failed("data.txt", TWO_PEAKS_REPORT);
            } else {
                e.line = prefix + "cannot write " + first + ": " + (full ? NO_SPACE : TOO_LARGE) +
                         "give a name on another disk. " + first + " is left as it was.";
            }
            return e;
        }
        case Way::memory_limit:
            e.status = 1;
            switch (c.program) {
                case Program::morvel:
                    e.line = "morvel: not enough memory for the sample and peak stores";
                    break;
                case Program::to_pairs:
                    e.line =
                        "to_pairs: not enough memory to convert export.csv; pairs.txt was not "
                        "written";
                    break;
                case Program::peak_law:
                    e.line =
                        "peak_law: not enough memory to find the laws of data.txt; d.out and "
                        "p.svg were not written";
                    break;
                case Program::make_signal:
                    e.line = "make_signal: not enough memory; m.txt was not written";
                    break;
            }
            return e;
        case Way::stdout_closed:
        case Way::stdout_broken_pipe:
        case Way::stdout_full: {
            // make_signal writes to standard output here, its file untouched.
            e.earlier = c.program == Program::make_signal ? Earlier::unchanged : Earlier::new_whole;
            if (c.program == Program::to_pairs) {
                e.status = 0;  // it writes nothing there
                return e;
            }
            e.status = 1;
            const std::string what = c.program == Program::morvel     ? "the report"
                                     : c.program == Program::peak_law ? "the laws"
                                                                      : "the records";
            const std::string why =
                c.way == Way::stdout_closed ? "Bad file descriptor; it is closed: send it to a "
                                              "file or a pipe"
                : c.way == Way::stdout_broken_pipe
                    ? "Broken pipe; the program that read it ended before it was whole"
                    : "No space left on device; make room on the disk it goes to";
            e.line = prefix + "could not write " + what + " to standard output: " + why;
            return e;
        }
        case Way::signal:
            e.signal = c.signal;
            e.earlier = c.program == Program::morvel ? Earlier::emptied : Earlier::unchanged;
            return e;
    }
    return e;
}

// Why `way` cannot be made here for `user`, or empty.
std::string obstacle(const Case& c, User user) {
    if (user == User::nobody) {
        if (::geteuid() != 0) {
            return "the test runs as an ordinary user already: its own rows are that user's";
        }
        if (const std::string why = unprivileged_runs_obstacle(); !why.empty()) {
            return why;
        }
    }
    const bool as_root = user == User::test_user && ::geteuid() == 0;
    if (c.way == Way::read_only_target && as_root) {
        return "root writes any file, read-only or not, as cp does";
    }
    if (c.way == Way::read_only_folder && as_root && !read_only_folders_available()) {
        return "a folder cannot be mounted read-only here (no right to mount), and root writes "
               "in any folder";
    }
    if (c.way == Way::memory_limit) {
#if defined(__SANITIZE_ADDRESS__)
        return "the sanitizer's shadow memory needs more address space than any limit leaves";
#endif
    }
    return {};
}

// Hands the work folder and what is in it to nobody, as a user's own folder.
void give_to_nobody(const Sandbox& box) {
    for (const auto& entry : fs::recursive_directory_iterator(box.work())) {
        [[maybe_unused]] const int done = ::lchown(entry.path().c_str(), NOBODY, NOBODY);
    }
    [[maybe_unused]] const int done = ::chown(box.work().c_str(), NOBODY, NOBODY);
}

// Fills the file system of the work folder to its last byte.
void fill(const Sandbox& box) {
    const int fd = ::open(box.path("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

struct Observed {
    RunResult result;
    std::vector<std::string> beside;
    bool earlier_ok = false;
};

class FailureTableTest : public testing::TestWithParam<std::tuple<Case, User>> {
  protected:
    // Checks the outputs against `earlier` and the files beside them; true if all hold.
    static bool check_files(const Sandbox& box, const Case& c, Earlier earlier,
                            const std::vector<std::string>& beside) {
        EXPECT_TRUE(beside.empty()) << "left beside the outputs: " << beside.front();
        bool ok = true;
        for (const std::string& output : outputs_of(c.program)) {
            const std::optional<std::string> now = box.read(output);
            bool holds = false;
            switch (earlier) {
                case Earlier::unchanged:
                    holds = now == std::optional<std::string>(EARLIER);
                    break;
                case Earlier::emptied:
                    holds = now == std::optional<std::string>("");
                    break;
                case Earlier::new_whole:
                    holds = now.has_value() && *now != EARLIER && whole(c, output, *now);
                    break;
            }
            EXPECT_TRUE(holds) << output << " holds "
                               << (now ? "\"" + now->substr(0, 80) + "\"" : std::string("nothing"));
            ok = ok && holds;
        }
        return ok && beside.empty();
    }

    // Whether `bytes`, what `output` now holds, is a whole output of the program.
    static bool whole(const Case& c, const std::string& output, const std::string& bytes) {
        switch (c.program) {
            case Program::morvel:
                return bytes == density_file(TWO_PEAKS_REPORT, TWO_PEAKS_DENSITIES);
            case Program::to_pairs:
                return bytes == export_pairs();
            case Program::peak_law:
                return output == "d.out" ? line_count(bytes) == 27 : bytes.ends_with("</svg>\n");
            case Program::make_signal:
                return line_count(bytes) == std::stoi(SIGNAL_RECORDS);
        }
        return false;
    }

    // One row of the table as measured, for the record of the run.
    static void print_row(const Case& c, User user, const RunResult& r,
                          const std::vector<std::string>& beside, Earlier earlier,
                          bool earlier_ok) {
        const char* const held = earlier == Earlier::unchanged ? "unchanged"
                                 : earlier == Earlier::new_whole
                                     ? "replaced, whole"
                                     : "emptied (morvel.out: whole or empty)";
        const std::string who = user == User::nobody ? "nobody"
                                : ::geteuid() == 0   ? "root"
                                                     : "user";
        std::cout << "| " << program_name(c.program) << " | " << way_name(c) << " | " << who
                  << " | "
                  << (r.exited ? "status " + std::to_string(r.exit_status)
                               : std::string("signal ") + sigabbrev_np(r.signal))
                  << " | " << last_line(r.err) << " | " << (beside.empty() ? "no" : "YES") << " | "
                  << (earlier_ok ? held : "NOT AS EXPECTED") << " |\n";
    }
};

TEST_P(FailureTableTest, EndsWithItsStatusAndLineAndLeavesNoPart) {
    const auto& [c, user] = GetParam();
    if (const std::string why = obstacle(c, user); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Sandbox box;
    if (c.way == Way::full_file_system) {
        if (const std::string why = box.mount_small_work(std::size_t{4} << 20); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    prepare(box, c);
    RunOptions options;
    options.unprivileged = user == User::nobody;
    options.time_limit_seconds = 30;
    if (options.unprivileged) {
        give_to_nobody(box);
    }
    switch (c.way) {
        case Way::read_only_target:
            for (const std::string& output : outputs_of(c.program)) {
                ::chmod(box.path(output).c_str(), 0444);
            }
            break;
        case Way::read_only_folder:
            if (user == User::nobody || ::geteuid() != 0) {
                ::chmod(box.work().c_str(), 0555);
            } else {
                options.read_only_work = true;
            }
            break;
        case Way::full_file_system:
            fill(box);
            break;
        case Way::file_size_limit:
            options.file_size_limit = 100;  // more than the earlier outputs, less than any new
            break;
        case Way::stdout_closed:
            options.stdout_mode = StdoutMode::closed;
            break;
        case Way::stdout_broken_pipe:
            options.stdout_mode = StdoutMode::broken_pipe;
            break;
        case Way::stdout_full:
            options.stdout_mode = StdoutMode::full_device;
            break;
        case Way::memory_limit:
        case Way::signal:
            break;
    }
    const Expected e = expected(box, c, user);
    const std::string stdin_text = c.program == Program::morvel ? "data.txt\n" : "";

    if (c.way == Way::memory_limit) {
        // The address space at which the program finds no memory is its own. From the least
        // in which it starts (its --help runs) to one in which it runs through, every limit
        // must give the line on memory or the whole run, never a crash. Coarse steps find
        // where it runs through, fine ones look below that.
        const auto run_at = [&](unsigned long limit, const std::vector<std::string>& args) {
            options.memory_limit = limit;
            Sandbox::Running running = box.start(binary(c.program), args, stdin_text, options);
            return box.finish(running);
        };
        constexpr unsigned long STEP = 1ul << 20;
        constexpr unsigned long FINE_STEP = 16ul << 10;
        constexpr unsigned long MOST = 512ul << 20;
        const auto starts_at = [&](unsigned long limit) {
            const RunResult help = run_at(limit, {"--help"});
            return help.exited && help.exit_status == 0;
        };
        unsigned long starts = STEP;
        while (starts <= MOST && !starts_at(starts)) {
            starts += STEP;
        }
        ASSERT_LE(starts, MOST) << "the program did not start in " << MOST << " bytes";
        for (unsigned long limit = starts - STEP + FINE_STEP; limit < starts; limit += FINE_STEP) {
            if (starts_at(limit)) {
                starts = limit;
                break;
            }
        }
        bool said_memory = false;
        // One run at `limit`, from the earlier outputs: true if it ran through.
        const auto try_limit = [&](unsigned long limit) {
            prepare(box, c);
            if (options.unprivileged) {
                give_to_nobody(box);
            }
            const RunResult r = run_at(limit, arguments(c));
            const std::vector<std::string> beside = files_beside(box);
            SCOPED_TRACE("address space of " + std::to_string(limit) + " bytes: " + r.err);
            EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
            if (r.exited && succeeded(c.program, r.exit_status)) {
                EXPECT_TRUE(check_files(box, c, Earlier::new_whole, beside));
                return true;
            }
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(last_line(r.err), e.line);
            const bool earlier_ok = check_files(box, c, Earlier::unchanged, beside);
            if (!said_memory) {
                print_row(c, user, r, beside, Earlier::unchanged, earlier_ok);
            }
            said_memory = true;
            return false;
        };
        unsigned long passed = 0;
        for (unsigned long limit = starts; limit <= MOST && passed == 0; limit += STEP) {
            if (try_limit(limit)) {
                passed = limit;
            }
            ASSERT_FALSE(testing::Test::HasFailure());
        }
        ASSERT_NE(passed, 0u) << "no limit up to " << MOST << " bytes let the program run through";
        for (unsigned long limit = std::max(starts, passed - STEP); limit < passed;
             limit += FINE_STEP) {
            try_limit(limit);
            ASSERT_FALSE(testing::Test::HasFailure());
        }
        EXPECT_TRUE(said_memory) << "no limit gave the line on memory";
        return;
    }

    RunResult r;
    if (c.way == Way::signal) {
        // Each program made to wait in the middle of its work, its outputs begun: morvel and
        // to_pairs reading a FIFO that the test holds open, peak_law at the gate between its
        // passes, make_signal writing for ever.
        int writer = -1;
        if (c.program == Program::morvel || c.program == Program::to_pairs) {
            const std::string fifo = c.program == Program::morvel ? "pipe" : "export.csv";
            fs::remove(box.path(fifo));
            ASSERT_EQ(::mkfifo(box.path(fifo).c_str(), 0666), 0) << std::strerror(errno);
            ::chmod(box.path(fifo).c_str(), 0666);
            writer = ::open(box.path(fifo).c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            const std::string part = c.program == Program::morvel ? "0 2\n1 0\n" : "t;a\n0;1,5\n";
            ASSERT_EQ(::write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
        }
        const std::string gate = (box.work().parent_path() / "gate").string();
        if (c.program == Program::peak_law) {
            ASSERT_EQ(::mkfifo(gate.c_str(), 0666), 0);
            ::chmod(gate.c_str(), 0666);
            ::setenv("PEAK_LAW_TEST_GATE", gate.c_str(), 1);
        }
        Sandbox::Running running =
            box.start(binary(c.program), arguments(c),
                      c.program == Program::morvel ? "pipe\n" : stdin_text, options);
        ::unsetenv("PEAK_LAW_TEST_GATE");
        // At work: morvel has emptied morvel.out; the tools have their files beside.
        const std::size_t begun = c.program == Program::peak_law ? 2 : 1;
        const bool waiting = box.wait_until(running, [&] {
            return c.program == Program::morvel ? box.read("morvel.out") == std::string()
                                                : files_beside(box).size() == begun;
        });
        EXPECT_TRUE(waiting) << "the run ended before it was at work";
        ::kill(running.pid, c.signal);
        r = box.finish(running);
        if (writer >= 0) {
            ::close(writer);
        }
    } else {
        Sandbox::Running running = box.start(binary(c.program), arguments(c), stdin_text, options);
        r = box.finish(running);
    }
    if (c.way == Way::read_only_folder) {
        ::chmod(box.work().c_str(), 0755);
    }
    const std::vector<std::string> beside = files_beside(box);
    ASSERT_FALSE(r.timed_out);
    if (e.status) {
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << "; " << r.err;
        if (*e.status == 0) {
            EXPECT_TRUE(succeeded(c.program, r.exit_status)) << r.exit_status << ": " << r.err;
        } else {
            EXPECT_EQ(r.exit_status, *e.status) << r.err;
        }
    } else {
        ASSERT_FALSE(r.exited) << "exited with status " << r.exit_status << "; " << r.err;
        EXPECT_EQ(r.signal, e.signal);
    }
    if (!e.line.empty()) {
        EXPECT_EQ(last_line(r.err), e.line);
    }
    if (!e.out.empty() && c.way != Way::signal) {
        EXPECT_EQ(r.out, e.out);
    }
    const bool earlier_ok = check_files(box, c, e.earlier, beside);
    print_row(c, user, r, beside, e.earlier, earlier_ok);
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const Program program :
         {Program::morvel, Program::to_pairs, Program::peak_law, Program::make_signal}) {
        for (const Way way : {Way::read_only_target, Way::read_only_folder, Way::full_file_system,
                              Way::file_size_limit, Way::memory_limit, Way::stdout_closed,
                              Way::stdout_broken_pipe, Way::stdout_full}) {
            cases.push_back({program, way});
        }
        // Every signal whose default action ends a program, and that can be caught.
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2,
                                 SIGVTALRM, SIGXCPU, SIGPROF, SIGABRT, SIGSYS, SIGTRAP}) {
            cases.push_back({program, Way::signal, signal});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, FailureTableTest,
                         testing::Combine(testing::ValuesIn(all_cases()),
                                          testing::Values(User::test_user, User::nobody)),
                         [](const testing::TestParamInfo<std::tuple<Case, User>>& case_info) {
                             const Case& c = std::get<0>(case_info.param);
                             return std::string(program_name(c.program)) + "_" + way_name(c) + "_" +
                                    (std::get<1>(case_info.param) == User::nobody ? "as_nobody"
                                                                                  : "as_test_user");
                         });

}  // namespace
}  // namespace morvel::e2e
