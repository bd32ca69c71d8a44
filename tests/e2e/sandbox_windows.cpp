// The sandbox on Windows: morvel.exe started by CreateProcess in a fresh folder under the
// temporary folder, with its standard handles redirected and no console, so that it never
// waits for a key.
//
// Text a run writes goes out in text mode, each line feed as CR LF. The texts the tests expect
// are written with line feeds alone, so RunResult::out and err give each CR LF back as LF,
// and a line feed without its CR shows as "<LF without CR>", which no expected text holds.
// Sandbox::read() reads a file as text mode reads it: each CR LF as LF, other bytes as they
// are (the tests compare files of their own with it too); read_file() gives the bytes.
#include <windows.h>

#include <psapi.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>

#include "sandbox.hpp"

namespace morvel::e2e {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": system error " + std::to_string(GetLastError()));
}

// Each CR LF as LF; with `strict`, a line feed without its CR is marked.
std::string from_text_mode(const std::string& bytes, bool strict) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;  // the line feed that follows stands for both
        }
        if (strict && bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
            text += "<LF without CR>";
        }
        text += bytes[i];
    }
    return text;
}

// A handle the child inherits; closed when dropped.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&& other) noexcept {
        reset();
        handle_ = std::exchange(other.handle_, nullptr);
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return handle_; }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

HANDLE open_inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE handle =
        CreateFileW(fs::path(path).wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail("cannot open " + path);
    }
    return handle;
}

}  // namespace

std::wstring windows_path(const char* path) {
    std::wstring text = fs::path(path).wstring();
    if (!text.empty() && text.front() == L'/') {
        text.insert(0, L"Z:");
    }
    for (wchar_t& c : text) {
        c = c == L'/' ? L'\\' : c;
    }
    return text;
}

Sandbox::Sandbox() {
    std::random_device random;
    for (int attempt = 0; root_.empty(); ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("morvel-e2e-" + std::to_string(random()));
        if (fs::create_directory(candidate)) {
            root_ = candidate;
        } else if (attempt > 100) {
            throw std::runtime_error("cannot make a folder in " +
                                     fs::temp_directory_path().string());
        }
    }
    work_ = root_ / "work";
    fs::create_directory(work_);
}

Sandbox::~Sandbox() {
    // Read-only files (a read-only morvel.out) cannot be deleted as they are.
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        SetFileAttributesW(it->path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(root_, ignored);
}

std::optional<std::string> Sandbox::read(std::string_view name) const {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path(name), error))) {
        return std::nullopt;
    }
    return from_text_mode(read_file(path(name)), false);
}

RunResult Sandbox::run(std::string_view stdin_text, const RunOptions& options) const {
    return run_process(windows_path(MORVEL_BINARY), options.arguments, stdin_text, options, false);
}

RunResult Sandbox::run_program(const char* program, const std::vector<std::string>& arguments,
                               const RunOptions& options) const {
    return run_process(windows_path(program), arguments, "", options, true);
}

RunResult Sandbox::run_process(const std::wstring& program,
                               const std::vector<std::string>& arguments,
                               std::string_view stdin_text, const RunOptions& options,
                               bool bytes) const {
    if (options.read_only_work || options.unprivileged ||
        options.stdout_mode == StdoutMode::full_device) {
        throw std::runtime_error("a POSIX-only run option was asked for on Windows");
    }
    const std::string in = (root_ / "stdin").string();
    const std::string out = (root_ / "stdout").string();
    const std::string err = (root_ / "stderr").string();
    {
        std::ofstream file(root_ / "stdin", std::ios::binary | std::ios::trunc);
        file.write(stdin_text.data(), static_cast<std::streamsize>(stdin_text.size()));
    }

    Handle input(options.stdin_closed ? nullptr
                                      : open_inheritable(in, GENERIC_READ, OPEN_EXISTING));
    Handle output;
    if (options.stdout_mode == StdoutMode::file) {
        output = Handle(open_inheritable(out, GENERIC_WRITE, CREATE_ALWAYS));
    } else if (options.stdout_mode == StdoutMode::broken_pipe) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
            fail("CreatePipe");
        }
        CloseHandle(read_end);  // no reader anywhere: every write fails
        output = Handle(write_end);
    }
    Handle error_output(
        options.stderr_closed ? nullptr : open_inheritable(err, GENERIC_WRITE, CREATE_ALWAYS));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = error_output.get();
    // Each argument in double quotes (none holds one), given to the system in UTF-16.
    std::wstring command_line = L"\"" + program + L"\"";
    for (const std::string& argument : arguments) {
        command_line +=
            L" \"" + fs::path(std::u8string(argument.begin(), argument.end())).wstring() + L"\"";
    }
    PROCESS_INFORMATION process{};
    // No console at all (DETACHED_PROCESS): the run has no keyboard to wait for. Wine, under
    // which these tests run on Linux, now and then refuses to create a process with
    // ERROR_INTERNAL_ERROR when the machine is busy, before any of the program has run; the
    // start is then made again, a few times at most. Any other refusal fails at once.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                 DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                 work_.wstring().c_str(), &startup, &process) != 0;
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    if (!started) {
        fail("cannot start " + fs::path(program).string());
    }
    CloseHandle(process.hThread);
    input.reset();
    output.reset();
    error_output.reset();

    RunResult result;
    const auto limit = static_cast<DWORD>(options.time_limit_seconds) * 1000;
    if (WaitForSingleObject(process.hProcess, limit) != WAIT_OBJECT_0) {
        result.timed_out = true;
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // An exception that ended the process (an access violation, say) leaves its NTSTATUS code,
    // 0xC0000000 and up; it stands in for the signal.
    result.exited = !result.timed_out && code < 0xC0000000;
    result.exit_status = result.exited ? static_cast<int>(code) : -1;
    result.signal = result.exited ? 0 : static_cast<int>(code);
    // Windows keeps the peak working set of an ended process; Wine gives 0.
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory)) {
        result.peak_memory_kib = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    }
    CloseHandle(process.hProcess);
    result.out = bytes ? read_file(out) : from_text_mode(read_file(out), true);
    result.err = from_text_mode(read_file(err), true);
    return result;
}

bool read_only_folders_available() {
    return false;  // no mount namespaces on Windows
}

std::string unprivileged_runs_obstacle() {
    return "runs as another user are a POSIX test (setuid); on Windows the rows of "
           "windows_test.cpp lock and protect files instead";
}

}  // namespace morvel::e2e
