#include "sandbox.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvel::e2e {
namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// In a mount namespace of the calling process's own, mounts `folder` over itself read-only;
// no one, root included, can then create or change anything in it through this process.
// Child side only: the change must not reach the test process.
bool mount_read_only(const char* folder) {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(folder, folder, nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Gives up root for user nobody. Child side only.
bool become_nobody() {
    return setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0;
}

// Child side, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const char* program, char* const* argv, const char* work,
                             const char* in, const char* out, const char* err,
                             const RunOptions& options, int pipe_write, const StartReport& report) {
    const StdoutMode mode = options.stdout_mode;
    if (setsid() < 0) {
        report.failed("start a new session", 126);
    }
    if (options.read_only_work && !mount_read_only(work)) {
        report.failed("mount the working folder read-only", 126);
    }
    if (chdir(work) != 0) {
        report.failed("enter the working folder", 126);
    }
    const int in_fd = open(in, O_RDONLY);
    const int err_fd = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(err_fd, 2) < 0) {
        report.failed("connect standard input and error", 126);
    }
    if (mode == StdoutMode::file || mode == StdoutMode::full_device) {
        const int out_fd = mode == StdoutMode::file ? open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                                    : open("/dev/full", O_WRONLY);
        if (out_fd < 0 || dup2(out_fd, 1) < 0) {
            report.failed("connect standard output", 126);
        }
        close(out_fd);
    } else if (mode == StdoutMode::broken_pipe) {
        if (dup2(pipe_write, 1) < 0) {
            report.failed("connect standard output to a broken pipe", 126);
        }
    } else {
        close(1);
    }
    close(in_fd);
    close(err_fd);
    // The program must cope with a broken pipe by itself, so it starts with the default action,
    // and so with a file-size limit.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (options.file_size_limit != 0) {
        const rlimit limit{options.file_size_limit, options.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            report.failed("set the file-size limit");
        }
    }
    if (options.stderr_closed) {
        close(2);
    }
    if (options.stdin_closed) {
        close(0);
    }
    // Opened before giving up root: a user who may run the program need not be able to reach
    // it, nor the working folder, through their paths.
    const int program_fd = open(program, O_RDONLY | O_CLOEXEC);
    if (program_fd < 0) {
        report.failed("open the program");
    }
    if (options.unprivileged && geteuid() == 0 && !become_nobody()) {
        report.failed("become user nobody", 126);
    }
    fexecve(program_fd, argv, environ);
    report.failed("run the program");
}

}  // namespace

StartReport::StartReport() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    read_end_ = ends[0];
    write_end_ = ends[1];
}

StartReport::~StartReport() {
    if (read_end_ >= 0) {
        close(read_end_);
    }
    if (write_end_ >= 0) {
        close(write_end_);
    }
}

namespace {

// What a child sends when it could not start the program. Both sides are the same binary, so
// the step's text is at the same address in each.
struct StartFailure {
    const char* step;
    int error;
};

}  // namespace

void StartReport::failed(const char* step, int status) const noexcept {
    const StartFailure failure{step, errno};
    [[maybe_unused]] const ssize_t sent = write(write_end_, &failure, sizeof failure);
    _exit(status);
}

std::string StartReport::wait() {
    close(write_end_);
    write_end_ = -1;
    StartFailure failure{};
    ssize_t got = -1;
    do {
        got = read(read_end_, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof failure)) {
        return {};  // closed by the exec
    }
    return std::string(failure.step) + ": " + std::strerror(failure.error);
}

Sandbox::Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "morvel-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp");
    }
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
    // The unprivileged user of some runs works in `work_`, and needs to search it.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(work_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::optional<std::string> Sandbox::read(std::string_view name) const {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path(name), error))) {
        return std::nullopt;
    }
    return read_file(path(name));
}

RunResult Sandbox::run(std::string_view stdin_text, const RunOptions& options) const {
    return run_process(program(options), options.arguments, stdin_text, options);
}

RunResult Sandbox::run_program(const char* program, const std::vector<std::string>& arguments,
                               const RunOptions& options) const {
    if (options.unprivileged) {
        throw std::runtime_error("runs as nobody are made for morvel alone");
    }
    return run_process(program, arguments, "", options);
}

RunResult Sandbox::run_process(const std::string& program,
                               const std::vector<std::string>& command_arguments,
                               std::string_view stdin_text, const RunOptions& options) const {
    const std::string in = (root_ / "stdin").string();
    const std::string out = (root_ / "stdout").string();
    const std::string err = (root_ / "stderr").string();
    const std::string work = work_.string();
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(stdin_text.data(), static_cast<std::streamsize>(stdin_text.size()));
    }

    int pipe_ends[2] = {-1, -1};
    if (options.stdout_mode == StdoutMode::broken_pipe) {
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
            fail("pipe2");
        }
        close(pipe_ends[0]);  // no reader anywhere: every write gets EPIPE
    }

    // The command line, made before the fork: the child may not allocate.
    std::string name = fs::path(program).filename().string();
    std::vector<std::string> arguments = command_arguments;
    std::vector<char*> argv{name.data()};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    StartReport report;
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        exec_child(program.c_str(), argv.data(), work.c_str(), in.c_str(), out.c_str(), err.c_str(),
                   options, pipe_ends[1], report);
    }
    if (pipe_ends[1] >= 0) {
        close(pipe_ends[1]);
    }
    if (const std::string why = report.wait(); !why.empty()) {
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("could not start " + program +
                                 (options.unprivileged ? " as nobody" : "") + ": " + why);
    }

    RunResult result;
    int status = 0;
    rusage usage{};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.time_limit_seconds);
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            fail("wait4");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result.timed_out = true;
            kill(-pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.exited = WIFEXITED(status);
    result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.peak_memory_kib = usage.ru_maxrss;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

std::string Sandbox::program(const RunOptions& options) const {
    if (!options.unprivileged || geteuid() != 0) {
        return MORVEL_BINARY;
    }
    // The build's file may be readable by its owner alone (a umask of 077).
    const fs::path copy = root_ / "morvel";
    fs::copy_file(MORVEL_BINARY, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy.string();
}

std::string unprivileged_runs_obstacle() {
    if (geteuid() != 0) {
        return {};  // runs as this user already
    }
    StartReport report;
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        if (!become_nobody()) {
            report.failed("become user nobody");
        }
        _exit(0);
    }
    const std::string why = report.wait();
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return why.empty() ? why : "root cannot run the program as nobody here (" + why + ")";
}

bool read_only_folders_available() {
    std::string pattern = (fs::temp_directory_path() / "morvel-e2e-probe-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp");
    }
    const std::string probe = pattern + "/probe";
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        // The mount must hold: creating a file in the folder has to fail for lack of writing.
        if (!mount_read_only(pattern.c_str())) {
            _exit(1);
        }
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
        _exit(fd < 0 && errno == EROFS ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace morvel::e2e
