// Runs the real morvel binary in a fresh temporary folder, detached from any terminal, and
// captures everything it leaves behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvel::e2e {

// How standard output is connected in the child.
enum class StdoutMode {
    file,         // captured into a file
    closed,       // descriptor 1 is closed
    broken_pipe,  // a pipe whose read end no process holds
    full_device,  // /dev/full: every write fails for lack of space
};

struct RunOptions {
    StdoutMode stdout_mode = StdoutMode::file;
    bool stderr_closed = false;  // descriptor 2 is closed instead of captured
    bool stdin_closed = false;   // descriptor 0 is closed instead of reading the given text
    // The working folder is mounted read-only for the run (in a mount namespace of the run's
    // own), which stops root as well; see read_only_folders_available().
    bool read_only_work = false;
    // Run as an unprivileged user (nobody) when the test runs as root, so that file
    // permissions apply; see unprivileged_runs_obstacle().
    bool unprivileged = false;
    int time_limit_seconds = 10;
    // The largest file the run may write, in bytes (POSIX RLIMIT_FSIZE); 0 for no limit. Its
    // standard output (when captured) and error then go through pipes, which no limit cuts.
    unsigned long file_size_limit = 0;
    // The largest address space the run may have, in bytes (POSIX RLIMIT_AS); 0 for no limit.
    unsigned long memory_limit = 0;
    // The command line after the program's name (morvel takes none, and says so).
    std::vector<std::string> arguments = {};
};

struct RunResult {
    bool timed_out = false;
    bool exited = false;  // ended through exit(), not by a signal
    int exit_status = -1;
    int signal = 0;
    std::string out;
    std::string err;
    // Peak resident memory of the run, from the kernel's accounting (ru_maxrss). It is never
    // below the size of this test process at the fork, so keep that small when it matters.
    long peak_memory_kib = 0;
};

// Whether RunOptions::read_only_work can be had here (it needs the right to mount).
bool read_only_folders_available();

// Why RunOptions::unprivileged cannot be had here, or empty if it can: as root it needs the
// right to become nobody. Neither the build folder nor the sandbox need be reachable for
// nobody: the run enters its folder and opens the program before it gives up root.
std::string unprivileged_runs_obstacle();

// A fresh folder per instance; `work()` is the current folder of every run, and holds only
// what the test puts there and what the program writes.
class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& work() const { return work_; }
    std::filesystem::path path(std::string_view name) const { return work_ / name; }

    void write(std::string_view name, std::string_view content) const;
    // The file's bytes, or nothing if it does not exist (or is not a regular file).
    std::optional<std::string> read(std::string_view name) const;

    // Runs morvel with `stdin_text` as its standard input. Throws, saying why, if the
    // program could not be started.
    RunResult run(std::string_view stdin_text, const RunOptions& options = {}) const;

    // Runs another program of the build with `arguments` (UTF-8) and an empty standard input.
    // RunResult::out holds the bytes of its standard output as they are.
    RunResult run_program(const char* program, const std::vector<std::string>& arguments,
                          const RunOptions& options = {}) const;

#if !defined(_WIN32)
    // A run started and not yet waited for: the test acts while it works.
    struct Running {
        int pid = -1;
        RunOptions options;
        std::chrono::steady_clock::time_point deadline;
        int out_pipe = -1;  // the read ends of the pipes of standard output and error, if any
        int err_pipe = -1;
        std::string out;  // what came through them so far
        std::string err;
        bool ended = false;
        int wait_status = 0;
        long peak_memory_kib = 0;
    };
    // Starts `program` (the build's morvel or another program) as run and run_program do.
    Running start(const char* program, const std::vector<std::string>& arguments,
                  std::string_view stdin_text, const RunOptions& options = {}) const;
    // Waits until `condition` holds, checking it whenever a little time has passed; false if
    // the run ended first.
    template <typename Condition>
    bool wait_until(Running& running, Condition condition) const {
        while (!condition()) {
            if (!still_running(running)) {
                return false;
            }
        }
        return true;
    }
    // Waits for the run's end (ending it at its time limit) and gathers what it left.
    RunResult finish(Running& running) const;

    // Mounts a file system of `bytes` bytes (tmpfs) over work() for the rest of this sandbox's
    // life, in a mount namespace that this test process takes for its own; anyone may write
    // to it. Empty if done, else why it cannot be.
    std::string mount_small_work(std::size_t bytes);
#endif

  private:
#if defined(_WIN32)
    RunResult run_process(const std::wstring& program, const std::vector<std::string>& arguments,
                          std::string_view stdin_text, const RunOptions& options, bool bytes) const;
#else
    RunResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          std::string_view stdin_text, const RunOptions& options) const;
#endif
    // The program to run: the build's, or for runs as nobody a copy that anyone may run, in
    // case the build's may be run by its owner alone.
    std::string program(const char* built, const RunOptions& options) const;
#if !defined(_WIN32)
    // Takes what the run's pipes hold, waiting a little for it; false once the run has ended
    // (its status then kept in `running`).
    bool still_running(Running& running) const;
    bool mounted_ = false;
#endif

    std::filesystem::path root_;
    std::filesystem::path work_;
};

#if defined(_WIN32)
// The Windows form of a program path given at build time; under Wine a POSIX path, which is
// then taken on drive Z:, the POSIX root.
std::wstring windows_path(const char* path);
#else
// Reports to the parent why a forked child could not start the program. The child calls
// failed() at the step that went wrong; the pipe closes unread when exec succeeds.
class StartReport {
  public:
    StartReport();
    ~StartReport();
    StartReport(const StartReport&) = delete;
    StartReport& operator=(const StartReport&) = delete;

    // Child side, async-signal-safe: sends `step` and errno, then ends the child with `status`.
    [[noreturn]] void failed(const char* step, int status = 127) const noexcept;
    // Parent side, once after the fork: waits for the exec or the failure; empty if the
    // program started, else "step: reason".
    std::string wait();

  private:
    int read_end_ = -1;
    int write_end_ = -1;
};
#endif

// Reads a whole file; empty if it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Number of '\n'-ended lines in `text`; -1 if the text does not end with a line feed.
int line_count(std::string_view text);

}  // namespace morvel::e2e
