// The operating system on Windows (32- and 64-bit).
//
// Names are UTF-8 inside morvel and UTF-16 at the system: a name typed at the console with
// letters outside ASCII opens the file it names. Text written to standard output, standard
// error and morvel.out is in text mode, as the C runtime writes it: each line feed goes out as
// carriage return and line feed.
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>
// After windows.h, whose types it needs.
#include <shellapi.h>

#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <new>

#include "os/os.hpp"
#include "os/windows_text.hpp"

namespace morvel::os {

using namespace windows;

std::wstring system_path(std::string_view name) {
    std::wstring path = wide(name);
    if (path.starts_with(LR"(\\?\)") || path.starts_with(LR"(\\.\)")) {
        return path;  // in a namespace of its own already
    }
    // The length of the full path, with its terminating NUL.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size <= MAX_PATH) {
        return path;
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return path;
    }
    full.resize(length);
    if (full.starts_with(LR"(\\.\)")) {
        return full;  // a device, which has no long form
    }
    // A network path \\server\share\... becomes \\?\UNC\server\share\...
    return full.starts_with(LR"(\\)") ? LR"(\\?\UNC\)" + full.substr(2) : LR"(\\?\)" + full;
}

namespace {

bool is_null_device(HANDLE handle) noexcept {
    IO_STATUS_BLOCK status{};
    FILE_FS_DEVICE_INFORMATION device{};
    return NT_SUCCESS(NtQueryVolumeInformationFile(handle, &status, &device, sizeof device,
                                                   FileFsDeviceInformation)) &&
           device.DeviceType == FILE_DEVICE_NULL;
}

// Whether `path` names a device of DOS's names (CON, AUX, COM1, PRN, LPT1...), which the
// system takes in any folder and maps to the device namespace (\\.\NAME).
bool names_device(const std::wstring& path) {
    if (path.starts_with(LR"(\\)")) {
        return false;  // given in a namespace of its own already (\\.\pipe\..., \\server\...)
    }
    wchar_t full[16];
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    return length >= 4 && length < std::size(full) && std::wstring_view(full, 4) == LR"(\\.\)";
}

ErrorCode write_bytes(HANDLE handle, std::string_view text) noexcept {
    while (!text.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
        DWORD written = 0;
        if (!WriteFile(handle, text.data(), chunk, &written, nullptr)) {
            return last_error();
        }
        text.remove_prefix(written);
    }
    return 0;
}

// Writes `text` with each line feed as carriage return and line feed.
ErrorCode write_text(HANDLE handle, std::string_view text) noexcept {
    char buffer[8192];
    std::size_t used = 0;
    for (const char c : text) {
        if (used + 2 > sizeof buffer) {
            if (const ErrorCode error = write_bytes(handle, {buffer, used}); error != 0) {
                return error;
            }
            used = 0;
        }
        if (c == '\n') {
            buffer[used++] = '\r';
        }
        buffer[used++] = c;
    }
    return write_bytes(handle, {buffer, used});
}

// Text for the console itself, which takes UTF-16.
ErrorCode write_console(HANDLE handle, std::string_view text) noexcept {
    std::wstring lines;
    try {
        for (const wchar_t c : wide(text)) {
            if (c == L'\n') {
                lines.push_back(L'\r');
            }
            lines.push_back(c);
        }
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::wstring_view rest = lines;
    while (!rest.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
        DWORD written = 0;
        if (!WriteConsoleW(handle, rest.data(), chunk, &written, nullptr)) {
            return last_error();
        }
        rest.remove_prefix(written);
    }
    return 0;
}

ErrorCode write_standard(DWORD which, std::string_view text) noexcept {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return ERROR_INVALID_HANDLE;
    }
    return is_console(handle) ? write_console(handle, text) : write_text(handle, text);
}

}  // namespace

std::string error_text(ErrorCode error) {
    if (std::optional<std::string> own = detail::own_error_text(error)) {
        return *own;
    }
    // In UTF-16 and then UTF-8, as every text morvel writes: the system's language may need
    // letters that its ANSI code page does not share with the console.
    wchar_t text[512];
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, static_cast<DWORD>(std::size(text)), nullptr);
    while (length > 0 && (text[length - 1] == L' ' || text[length - 1] == L'\r' ||
                          text[length - 1] == L'\n' || text[length - 1] == L'\t')) {
        --length;
    }
    if (length == 0) {
        return "system error " + std::to_string(error);
    }
    return utf8({text, length});
}

// Files.

File::ReadResult File::read(std::span<char> buffer) noexcept {
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1 << 30));
    if (ReadFile(native_, buffer.data(), size, &got, nullptr)) {
        return {got, 0};
    }
    const ErrorCode error = last_error();
    // The writing end of a pipe was closed: the end of the input.
    return error == ERROR_BROKEN_PIPE ? ReadResult{0, 0} : ReadResult{0, error};
}

bool File::rewind() noexcept {
    // A pipe or a device has no position to go back to.
    return GetFileType(native_) == FILE_TYPE_DISK &&
           SetFilePointerEx(native_, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
}

// Windows refuses to cut a file short (SetEndOfFile fails) while a mapping of it exists, so a
// view never loses its bytes and there is nothing to tell.
void set_cut_short_notice(std::string_view) {}

FileMapping::FileMapping(File& file, std::size_t view_limit) noexcept
    : file_(file), view_limit_(view_limit) {
    LARGE_INTEGER size{};
    if (GetFileType(file.native()) != FILE_TYPE_DISK || !GetFileSizeEx(file.native(), &size) ||
        size.QuadPart <= 0 || viewable(static_cast<std::uint64_t>(size.QuadPart)) == 0) {
        return;
    }
    mapping_ = CreateFileMappingW(file.native(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_ != nullptr) {
        size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
}

FileMapping::~FileMapping() {
    unmap();
    if (mapping_ != nullptr) {
        CloseHandle(mapping_);
    }
}

void FileMapping::unmap() noexcept {
    if (view_ != nullptr) {
        UnmapViewOfFile(view_);
        view_ = nullptr;
    }
}

std::span<const char> FileMapping::next() noexcept {
    unmap();
    if (offset_ < size_) {
        const std::size_t size = next_view_size();
        void* const view = MapViewOfFile(mapping_, FILE_MAP_READ, static_cast<DWORD>(offset_ >> 32),
                                         static_cast<DWORD>(offset_ & 0xFFFFFFFF), size);
        if (view != nullptr) {
            view_ = view;
            view_size_ = size;
            offset_ += size;
            return {static_cast<const char*>(view), size};
        }
    }
    if (size_ != 0) {
        LARGE_INTEGER offset{};
        offset.QuadPart = static_cast<LONGLONG>(offset_);
        SetFilePointerEx(file_.native(), offset, nullptr, FILE_BEGIN);
        size_ = 0;
    }
    return {};
}

ErrorCode File::write(std::string_view text) noexcept {
    return text_mode_ ? write_text(native_, text) : write_bytes(native_, text);
}

ErrorCode File::close() noexcept {
    if (native_ == NONE) {
        return 0;
    }
    const HANDLE handle = native_;
    native_ = NONE;
    return CloseHandle(handle) ? 0 : last_error();
}

Opened open_input(const std::string& name) {
    Opened result;
    const std::wstring path = system_path(name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.error = IS_A_FOLDER;
        return result;
    }
    // Others may go on reading, writing or renaming the file meanwhile, as with a C runtime's
    // fopen; a program that holds the file without sharing makes the open fail.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A device that did not open (a serial port that is absent or in use, the console of
        // a process without one) is still no file: say that rather than why it did not open.
        result.error = names_device(path) ? IS_A_DEVICE : last_error();
        return result;
    }
    result.file = File(handle);
    // Of the character devices only the null device NUL, which reads as an empty file, is an
    // input. The others would wait for ever for what no data file holds: CON and CONIN$ for
    // the console's keys, COM1 and AUX for a serial line.
    if (GetFileType(handle) == FILE_TYPE_CHAR && !is_null_device(handle)) {
        result.file = File();
        result.error = IS_A_DEVICE;
    }
    return result;
}

Opened create_output(const char* name, LineEnds line_ends) {
    Opened result;
    const HANDLE handle = CreateFileW(system_path(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result.error = last_error();
    } else {
        result.file = File(handle, line_ends == LineEnds::platform);
    }
    return result;
}

bool is_same_file(const File& file, const char* name) {
    // No access is asked for: this succeeds also while another program holds the file.
    const HANDLE named = CreateFileW(system_path(name).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool same = GetFileInformationByHandle(file.native(), &a) &&
                      GetFileInformationByHandle(named, &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

bool is_pipe(const File& file) noexcept {
    return GetFileType(file.native()) == FILE_TYPE_PIPE;
}

// Memory.

void ZeroFree::operator()(double* p) const noexcept {
    VirtualFree(p, 0, MEM_RELEASE);
}

ZeroArray allocate_zeroed(std::size_t count) {
    const std::size_t bytes = count * sizeof(double);
    // Committed pages are zero-filled by the system and backed only once touched.
    void* memory = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return ZeroArray(static_cast<double*>(memory), ZeroFree{bytes});
}

// The process and the console.

ErrorCode prepare_process() noexcept {
    // No dialog box for a drive without a medium or the like: the run must never hang.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output == nullptr || output == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : 0;
}

ErrorCode write_standard_output(std::string_view text) noexcept {
    return write_standard(STD_OUTPUT_HANDLE, text);
}

ErrorCode write_standard_output_bytes(std::string_view bytes) noexcept {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return ERROR_INVALID_HANDLE;
    }
    // To the console itself as text; anywhere else, the bytes.
    return is_console(handle) ? write_console(handle, bytes) : write_bytes(handle, bytes);
}

ErrorCode close_standard_output() noexcept {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return 0;  // none to close; its writes were failed already
    }
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    return CloseHandle(handle) ? 0 : last_error();
}

void write_standard_error(std::string_view text) noexcept {
    write_standard(STD_ERROR_HANDLE, text);
}

ErrorKind error_kind(ErrorCode error) noexcept {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_USER_MAPPED_FILE:
            return ErrorKind::access;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ErrorKind::no_space;
        case ERROR_FILE_TOO_LARGE:
            return ErrorKind::too_large;
        case ERROR_INVALID_HANDLE:
            return ErrorKind::closed;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return ErrorKind::broken_pipe;
        default:
            return ErrorKind::other;
    }
}

std::vector<std::string> arguments(int argc, char** argv) {
    // argv is in the ANSI code page, which may lack letters of a name; the system's own
    // command line is UTF-16.
    std::vector<std::string> result;
    int count = 0;
    wchar_t** const words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : result;
    }
    for (int i = 1; i < count; ++i) {
        result.push_back(utf8(words[i]));
    }
    LocalFree(words);
    return result;
}

// Outputs written whole.

namespace detail {

Target output_target(const std::string& name) {
    Target target;  // no mode: the new file inherits the folder's permissions, as the old did
    const std::wstring path = system_path(name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            target.path = name;  // a new file; should its folder be missing, creating says so
            return target;
        }
        target.error = names_device(path) ? NOT_A_FILE : static_cast<ErrorCode>(error);
        return target;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        target.error = NOT_A_FILE;
        return target;
    }
    // Opened to learn what it is and where a link leads; no access is asked for.
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const ErrorCode error = last_error();
        // A link to nothing (the attributes are the link's own), or a device that did not
        // open: renaming over it would replace the link, and a device is no file.
        const bool dangling = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                              (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
        target.error = dangling || names_device(path) ? NOT_A_FILE : error;
        return target;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        target.error = NOT_A_FILE;  // a device (NUL, CON, COM1) or a pipe
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        target.path = name;
    } else {
        // A symbolic link: its final target gets the new bytes, as an editor saves through it.
        wchar_t final_path[32768];
        const DWORD length = GetFinalPathNameByHandleW(
            handle, final_path, static_cast<DWORD>(std::size(final_path)), FILE_NAME_NORMALIZED);
        if (length == 0 || length >= std::size(final_path)) {
            target.error = last_error();
        } else {
            target.path = utf8({final_path, length});
        }
    }
    CloseHandle(handle);
    if (target.error != 0) {
        return target;
    }
    target.exists = true;
    // A read-only file is not replaced, as the system refuses to write it.
    if ((GetFileAttributesW(system_path(target.path).c_str()) & FILE_ATTRIBUTE_READONLY) != 0) {
        target.error = ERROR_ACCESS_DENIED;
        return target;
    }
    // Whether the file may be replaced, asked as the rename will ask: writing and deleting
    // it, while others may read, write and delete. One that the user may not write refuses
    // (access denied), and so does one that another program holds open without letting others
    // write or delete it, as a spreadsheet holds the file it shows (a sharing violation).
    // Nothing is changed.
    const HANDLE probe = CreateFileW(system_path(target.path).c_str(), GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        target.error = last_error();
    } else {
        CloseHandle(probe);
    }
    return target;
}

namespace {

// Held by each step that creates, renames or removes a file beside, and by the control
// handler, which keeps it until the process ends: what the handler removes and what exists
// then agree at every moment.
SRWLOCK g_beside_lock = SRWLOCK_INIT;

// Holds g_beside_lock while it lives.
class BesideLock {
  public:
    BesideLock() noexcept { AcquireSRWLockExclusive(&g_beside_lock); }
    ~BesideLock() { ReleaseSRWLockExclusive(&g_beside_lock); }
    BesideLock(const BesideLock&) = delete;
    BesideLock& operator=(const BesideLock&) = delete;
};

// The number of the next file beside: each output of the process has a name of its own.
volatile LONG g_next_beside = 0;

}  // namespace

Created create_beside(const std::string& final_name, LineEnds line_ends) {
    const std::size_t end = final_name.find_last_of("/\\:");
    const std::string folder =
        end == std::string::npos ? std::string() : final_name.substr(0, end + 1);
    Created result;
    for (unsigned attempt = 0;; ++attempt) {
        result.name = folder + ".partial-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(InterlockedIncrement(&g_next_beside) - 1) + ".tmp";
        const std::wstring path = system_path(result.name);
        ErrorCode error = 0;
        {
            const BesideLock lock;
            // Delete sharing: an interrupted run can remove it while it is still open.
            const HANDLE handle =
                CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                result.file = File(handle, line_ends == LineEnds::platform);
                remove_on_interrupt(result.name);
                return result;
            }
            error = last_error();
        }
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
            result.error = error;
            return result;
        }
    }
}

ErrorCode set_mode(const File&, std::optional<std::uint32_t>) noexcept {
    return 0;
}

void start_writeback(const File&, std::uint64_t, std::uint64_t) noexcept {}

ErrorCode sync(const File& file) noexcept {
    return FlushFileBuffers(file.native()) ? 0 : last_error();
}

// Windows has no call that writes a folder through; MOVEFILE_WRITE_THROUGH makes the rename
// itself return only once it is on disk.
void sync_folder_of(const std::string&) noexcept {}

ErrorCode put_in_place(const std::string& beside, const std::string& target) {
    const std::wstring from = system_path(beside);
    const std::wstring to = system_path(target);
    const BesideLock lock;
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
    keep_on_interrupt(beside);
    return 0;
}

void remove_beside(const std::string& beside) noexcept {
    try {
        const std::wstring path = system_path(beside);
        const BesideLock lock;
        DeleteFileW(path.c_str());
        keep_on_interrupt(beside);
    } catch (const std::bad_alloc&) {
        // The name's UTF-16 form could not be made: the file stays named for an interrupt.
    }
}

}  // namespace detail

// Where the program runs.

bool has_own_console() noexcept {
    // Explorer starts a console program in a console of its own; cmd, PowerShell or another
    // program share theirs with it.
    DWORD processes[2];
    return is_console(GetStdHandle(STD_INPUT_HANDLE)) &&
           is_console(GetStdHandle(STD_OUTPUT_HANDLE)) &&
           GetConsoleProcessList(processes, static_cast<DWORD>(std::size(processes))) == 1;
}

bool is_device(const File& file) noexcept {
    return GetFileType(file.native()) == FILE_TYPE_CHAR;
}

std::string program_beside(std::string_view program) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);  // cut short: a longer path
    }
    const std::size_t end = path.find_last_of(L"\\/");
    if (end == std::wstring::npos) {
        return {};
    }
    return utf8(std::wstring_view(path).substr(0, end + 1)) + std::string(program) + ".exe";
}

std::string working_folder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) {
        return {};
    }
    std::wstring folder(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, folder.data());
    if (length == 0 || length >= size) {
        return {};
    }
    folder.resize(length);
    // A drive's root keeps its separator (C:\); another folder has none at its end.
    return utf8(folder);
}

namespace {

// The files that remove_on_interrupt names, for the control handler.
constexpr std::size_t INTERRUPT_FILES = 4;
wchar_t g_interrupt_files[INTERRUPT_FILES][32768];
volatile LONG g_interrupt_file_set[INTERRUPT_FILES] = {};

// Runs on a thread of its own when the console is interrupted or closed; the process then ends
// as it would have. The files are open with delete sharing: each goes when its handle closes.
BOOL WINAPI remove_interrupted(DWORD) {
    // Kept: no file beside is created, renamed or removed from now until the process ends.
    AcquireSRWLockExclusive(&detail::g_beside_lock);
    for (std::size_t i = 0; i < INTERRUPT_FILES; ++i) {
        if (g_interrupt_file_set[i] != 0) {
            DeleteFileW(g_interrupt_files[i]);
        }
    }
    return FALSE;
}

}  // namespace

void remove_on_interrupt(const std::string& name) {
    const std::wstring path = system_path(name);
    if (path.empty() || path.size() >= std::size(g_interrupt_files[0])) {
        return;
    }
    for (std::size_t i = 0; i < INTERRUPT_FILES; ++i) {
        if (g_interrupt_file_set[i] == 0) {
            std::copy(path.c_str(), path.c_str() + path.size() + 1, g_interrupt_files[i]);
            InterlockedExchange(&g_interrupt_file_set[i], 1);
            break;
        }
    }
    SetConsoleCtrlHandler(remove_interrupted, TRUE);
}

void keep_on_interrupt(const std::string& name) noexcept {
    try {
        const std::wstring path = system_path(name);
        for (std::size_t i = 0; i < INTERRUPT_FILES; ++i) {
            if (g_interrupt_file_set[i] != 0 && path == g_interrupt_files[i]) {
                InterlockedExchange(&g_interrupt_file_set[i], 0);
                return;
            }
        }
    } catch (const std::bad_alloc&) {
    }
}

namespace {

// The full path of `name`, for comparing two names of files that may not exist yet.
std::wstring full_path(const std::string& name) {
    const std::wstring path = wide(name);
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    full.resize(written < length ? written : 0);
    return full;
}

}  // namespace

bool same_output(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    // Both exist: the same volume and file index, through any link or name.
    const Opened first = open_input(a);
    const Opened second = open_input(b);
    if (first.file.is_open() && second.file.is_open()) {
        return is_same_file(first.file, b.c_str());
    }
    if (first.file.is_open() != second.file.is_open()) {
        return false;
    }
    // Neither exists: the same full path, letter case aside (as the file system takes it).
    const std::wstring x = full_path(a);
    const std::wstring y = full_path(b);
    return !x.empty() && CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

std::optional<FileStamp> stamp(const File& file) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.native(), &info)) {
        return std::nullopt;
    }
    return FileStamp{
        (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
        static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                  info.ftLastWriteTime.dwLowDateTime)};
}

void wait_at_test_gate(const char*) noexcept {}

}  // namespace morvel::os
