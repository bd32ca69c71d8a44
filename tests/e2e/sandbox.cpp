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
#include <poll.h>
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
                             const RunOptions& options, int pipe_write, int out_pipe, int err_pipe,
                             const StartReport& report) {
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
    const int err_fd = err_pipe >= 0 ? err_pipe : open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(err_fd, 2) < 0) {
        report.failed("connect standard input and error", 126);
    }
    if (mode == StdoutMode::file && out_pipe >= 0) {
        if (dup2(out_pipe, 1) < 0) {
            report.failed("connect standard output", 126);
        }
    } else if (mode == StdoutMode::file || mode == StdoutMode::full_device) {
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
    // The address space is limited last of all, at the exec: the program starts in it.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // a run ended by a signal that dumps leaves no core file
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
    if (options.memory_limit != 0) {
        const rlimit limit{options.memory_limit, options.memory_limit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            report.failed("set the memory limit");
        }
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
    if (mounted_) {
        umount2(work_.c_str(), MNT_DETACH);
    }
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
    return run_process(program(MORVEL_BINARY, options), options.arguments, stdin_text, options);
}

RunResult Sandbox::run_program(const char* program, const std::vector<std::string>& arguments,
                               const RunOptions& options) const {
    return run_process(this->program(program, options), arguments, "", options);
}

RunResult Sandbox::run_process(const std::string& program,
                               const std::vector<std::string>& command_arguments,
                               std::string_view stdin_text, const RunOptions& options) const {
    Running running = start(program.c_str(), command_arguments, stdin_text, options);
    return finish(running);
}

namespace {

// A pipe whose read end the parent keeps (not inherited by later children) and whose write end
// the child is given.
void make_capture_pipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0 || fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) {
        fail("pipe2");
    }
}

// Appends what `fd` holds now to `text`; false at its end.
bool drain(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            if (static_cast<std::size_t>(got) < sizeof buffer) {
                return true;
            }
        } else if (got == 0) {
            return false;  // the end: every writer has closed it
        } else if (errno != EINTR) {
            return errno == EAGAIN;  // nothing more for now
        }
    }
}

}  // namespace

Sandbox::Running Sandbox::start(const char* program_path,
                                const std::vector<std::string>& command_arguments,
                                std::string_view stdin_text, const RunOptions& options) const {
    const std::string program = program_path;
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
    // Under a file-size limit the captured output goes through pipes, which it does not cut.
    int out_ends[2] = {-1, -1};
    int err_ends[2] = {-1, -1};
    if (options.file_size_limit != 0) {
        if (options.stdout_mode == StdoutMode::file) {
            make_capture_pipe(out_ends);
        }
        if (!options.stderr_closed) {
            make_capture_pipe(err_ends);
        }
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
                   options, pipe_ends[1], out_ends[1], err_ends[1], report);
    }
    for (const int end : {pipe_ends[1], out_ends[1], err_ends[1]}) {
        if (end >= 0) {
            close(end);
        }
    }
    if (const std::string why = report.wait(); !why.empty()) {
        waitpid(pid, nullptr, 0);
        for (const int end : {out_ends[0], err_ends[0]}) {
            if (end >= 0) {
                close(end);
            }
        }
        throw std::runtime_error("could not start " + program +
                                 (options.unprivileged ? " as nobody" : "") + ": " + why);
    }
    Running running;
    running.pid = pid;
    running.options = options;
    running.deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.time_limit_seconds);
    running.out_pipe = out_ends[0];
    running.err_pipe = err_ends[0];
    return running;
}

bool Sandbox::still_running(Running& running) const {
    if (running.ended) {
        return false;
    }
    pollfd pipes[2];
    nfds_t count = 0;
    for (const int fd : {running.out_pipe, running.err_pipe}) {
        if (fd >= 0) {
            pipes[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    if (count > 0) {
        poll(pipes, count, 2);
        for (nfds_t i = 0; i < count; ++i) {
            if ((pipes[i].revents & (POLLIN | POLLHUP)) != 0) {
                drain(pipes[i].fd, pipes[i].fd == running.out_pipe ? running.out : running.err);
            }
        }
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    rusage usage{};
    const pid_t done = wait4(running.pid, &running.wait_status, WNOHANG, &usage);
    if (done < 0 && errno != EINTR) {
        fail("wait4");
    }
    if (done == running.pid) {
        running.ended = true;
        running.peak_memory_kib = usage.ru_maxrss;
    }
    return !running.ended;
}

RunResult Sandbox::finish(Running& running) const {
    RunResult result;
    while (still_running(running)) {
        if (std::chrono::steady_clock::now() > running.deadline) {
            result.timed_out = true;
            kill(-running.pid, SIGKILL);
            kill(running.pid, SIGKILL);
        }
    }
    // What the pipes still hold: the program has ended, and with it every writer.
    for (const int fd : {running.out_pipe, running.err_pipe}) {
        if (fd >= 0) {
            while (drain(fd, fd == running.out_pipe ? running.out : running.err)) {
            }
            close(fd);
        }
    }
    running.out_pipe = running.err_pipe = -1;
    const int status = running.wait_status;
    result.exited = !result.timed_out && WIFEXITED(status);
    result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.peak_memory_kib = running.peak_memory_kib;
    const bool out_piped =
        running.options.file_size_limit != 0 && running.options.stdout_mode == StdoutMode::file;
    const bool err_piped = running.options.file_size_limit != 0 && !running.options.stderr_closed;
    result.out = out_piped ? running.out : read_file(root_ / "stdout");
    result.err = err_piped ? running.err : read_file(root_ / "stderr");
    return result;
}

std::string Sandbox::program(const char* built, const RunOptions& options) const {
    if (!options.unprivileged || geteuid() != 0) {
        return built;
    }
    // The build's file may be readable by its owner alone (a umask of 077).
    const fs::path copy = root_ / fs::path(built).filename();
    fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy.string();
}

std::string Sandbox::mount_small_work(std::size_t bytes) {
    // The namespace is this process's own from then on: the mount reaches no other process
    // but the runs this process starts, and goes with it.
    static const bool own_namespace =
        unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!own_namespace) {
        return "a file system cannot be mounted here (no right to mount, CAP_SYS_ADMIN)";
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (mount("morvel-small", work_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return std::string("mount tmpfs: ") + std::strerror(errno);
    }
    mounted_ = true;
    return {};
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
