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

#include "key_event.hpp"
#include "os.hpp"
#include "typed_name.hpp"

namespace morvel::os {

namespace {

ErrorCode last_error() noexcept {
    return static_cast<ErrorCode>(GetLastError());
}

std::wstring wide(std::string_view text, UINT code_page = CP_UTF8) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), size, result.data(), length);
    return result;
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(std::max(length, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length, nullptr, nullptr);
    return result;
}

}  // namespace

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

bool is_console(HANDLE handle) noexcept {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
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

void write_standard_error(std::string_view text) noexcept {
    write_standard(STD_ERROR_HANDLE, text);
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

namespace {

// A word read from a pipe or file is UTF-8 if it is valid UTF-8, else in the code page of the
// console that piped it (cmd's echo writes in it), or the system's code page.
std::string name_from_bytes(const std::string& bytes) {
    if (bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                             static_cast<int>(bytes.size()), nullptr, 0) > 0) {
        return bytes;
    }
    const UINT console = GetConsoleCP();
    return utf8(wide(bytes, console != 0 ? console : GetACP()));
}

// What read_name() took of the name's line past the name: the part the console gave with it,
// or, from a pipe, the whitespace character that ended the name (it is read by then).
std::optional<std::string> g_console_rest;
std::optional<char> g_name_end;

// Standard input that is no console, a byte at a time, so that what follows the name is left
// unread. Its start tells its form: a UTF-8 byte order mark (Notepad's "UTF-8 with BOM") is
// no part of the text; after a UTF-16 one (PowerShell's > and Notepad's "Unicode") each
// character is given as its UTF-8 bytes; anything else is given as it is.
class InputBytes {
  public:
    // The next byte; false at the end of the input.
    bool next(HANDLE input, char& c) {
        if (!started_) {
            start(input);
        }
        if (at_ == pending_.size()) {
            pending_.clear();
            at_ = 0;
            if (utf16_ == Utf16::no) {
                return read_byte(input, c);
            }
            wchar_t unit = 0;
            if (!read_unit(input, unit)) {
                return false;
            }
            std::wstring text(1, unit);
            wchar_t low = 0;
            if (unit >= 0xD800 && unit < 0xDC00 && read_unit(input, low)) {
                text += low;
            }
            pending_ = utf8(text);
        }
        if (pending_.empty()) {
            return false;
        }
        c = pending_[at_++];
        return true;
    }

  private:
    enum class Utf16 { no, little_endian, big_endian };

    static bool read_byte(HANDLE input, char& c) {
        DWORD got = 0;
        return ReadFile(input, &c, 1, &got, nullptr) && got == 1;
    }

    bool read_unit(HANDLE input, wchar_t& unit) {
        char bytes[2];
        if (!read_byte(input, bytes[0]) || !read_byte(input, bytes[1])) {
            return false;
        }
        const auto first = static_cast<unsigned char>(bytes[0]);
        const auto second = static_cast<unsigned char>(bytes[1]);
        unit = static_cast<wchar_t>(utf16_ == Utf16::little_endian ? first | second << 8
                                                                   : first << 8 | second);
        return true;
    }

    // Reads the start as far as it may be a byte order mark; bytes read that are not one are
    // given first.
    void start(HANDLE input) {
        started_ = true;
        static constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";
        static constexpr std::string_view UTF16_LE_MARK = "\xFF\xFE";
        static constexpr std::string_view UTF16_BE_MARK = "\xFE\xFF";
        char c = 0;
        while (pending_.size() < UTF8_MARK.size() && read_byte(input, c)) {
            pending_ += c;
            if (pending_ == UTF16_LE_MARK || pending_ == UTF16_BE_MARK) {
                utf16_ = pending_ == UTF16_LE_MARK ? Utf16::little_endian : Utf16::big_endian;
                pending_.clear();
                return;
            }
            if (!UTF8_MARK.starts_with(pending_) && !UTF16_LE_MARK.starts_with(pending_) &&
                !UTF16_BE_MARK.starts_with(pending_)) {
                return;
            }
        }
        if (pending_ == UTF8_MARK) {
            pending_.clear();
        }
    }

    bool started_ = false;
    Utf16 utf16_ = Utf16::no;
    std::string pending_;  // bytes to give before reading more
    std::size_t at_ = 0;
};

InputBytes g_input_bytes;

std::optional<TypedName> read_name_from_console(HANDLE input) {
    detail::NameReader reader;
    // Whole lines as the console's line editing gives them; the rest of the line holding the
    // name is read and set aside (the key wait discards pending input anyway).
    wchar_t line[512];
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(input, line, static_cast<DWORD>(std::size(line)), &got, nullptr) ||
            got == 0 || line[0] == L'\x1A') {  // Ctrl-Z at the start of a line: the end
            break;
        }
        const std::string text = utf8({line, got});
        std::size_t rest_from = text.size();
        bool ended = false;
        for (std::size_t i = 0; i < text.size() && !ended; ++i) {
            const detail::NameReader::Step step = reader.take(text[i]);
            ended = step != detail::NameReader::Step::more;
            rest_from = step == detail::NameReader::Step::done_without ? i : i + 1;
        }
        if (!ended) {
            continue;  // the name has not begun, or goes on in the next part of the line
        }
        // Set the rest of the line aside, so it is not read as the next input.
        detail::LineRest rest;
        bool more = true;
        for (std::size_t i = rest_from; i < text.size() && more; ++i) {
            more = rest.take(text[i]);
        }
        while (got > 0 && line[got - 1] != L'\n' &&
               ReadConsoleW(input, line, static_cast<DWORD>(std::size(line)), &got, nullptr)) {
            for (const char c : utf8({line, got})) {
                more = more && rest.take(c);
            }
        }
        g_console_rest = std::move(rest).text();
        break;
    }
    return reader.finish();
}

std::optional<TypedName> read_name_from_bytes(HANDLE input) {
    detail::NameReader reader;
    char c = 0;
    while (g_input_bytes.next(input, c)) {
        const detail::NameReader::Step step = reader.take(c);
        if (step != detail::NameReader::Step::more) {
            if (step == detail::NameReader::Step::done_without) {
                g_name_end = c;
            }
            break;
        }
    }
    std::optional<TypedName> name = reader.finish();
    if (name) {
        name->text = name_from_bytes(name->text);
        if (name->rest) {
            *name->rest = name_from_bytes(*name->rest);
        }
    }
    return name;
}

// The console input and its mode while a key is awaited, for the control handler.
HANDLE g_console_input = INVALID_HANDLE_VALUE;
DWORD g_saved_mode = 0;

// Ctrl-Break, the closing of the window, logging off: the mode is set back before the
// process ends as it would have.
BOOL WINAPI restore_console(DWORD) {
    if (g_console_input != INVALID_HANDLE_VALUE) {
        SetConsoleMode(g_console_input, g_saved_mode);
    }
    return FALSE;
}

}  // namespace

bool ends_key_wait(const INPUT_RECORD& event) noexcept {
    if (event.EventType != KEY_EVENT) {
        return false;
    }
    const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
    if (!key.bKeyDown) {
        return false;
    }
    if (key.uChar.UnicodeChar != 0) {
        return true;
    }
    const WORD v = key.wVirtualKeyCode;
    return (v >= VK_F1 && v <= VK_F24) || (v >= VK_PRIOR && v <= VK_DOWN) || v == VK_INSERT ||
           v == VK_DELETE || v == VK_ESCAPE || v == VK_RETURN || v == VK_TAB || v == VK_BACK ||
           v == VK_CLEAR || v == VK_PAUSE;
}

std::optional<TypedName> read_name() noexcept {
    try {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        if (input == nullptr || input == INVALID_HANDLE_VALUE) {
            return {};
        }
        return is_console(input) ? read_name_from_console(input) : read_name_from_bytes(input);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string read_rest_of_name_line() noexcept {
    try {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        if (g_console_rest || input == nullptr || input == INVALID_HANDLE_VALUE ||
            is_console(input)) {
            return g_console_rest.value_or("");
        }
        detail::LineRest rest;
        if (g_name_end && !rest.take(*g_name_end)) {
            return {};  // the name ended the line
        }
        char c = 0;
        while (g_input_bytes.next(input, c) && rest.take(c)) {
        }
        return name_from_bytes(std::move(rest).text());
    } catch (const std::bad_alloc&) {
        return {};
    }
}

KeyWait::KeyWait() noexcept {
    if (!is_console(GetStdHandle(STD_OUTPUT_HANDLE))) {
        return;  // standard output is redirected: nobody sees the prompt
    }
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return;
    }
    if (!GetConsoleMode(input, &g_saved_mode)) {
        CloseHandle(input);
        return;
    }
    g_console_input = input;
    SetConsoleCtrlHandler(restore_console, TRUE);
    // Each key at once, without echo; Ctrl-C arrives as a key like any other.
    SetConsoleMode(input, g_saved_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                             ENABLE_PROCESSED_INPUT));
    // Keys pressed before the prompt do not count, only a fresh key press does.
    FlushConsoleInputBuffer(input);
    active_ = true;
}

void KeyWait::wait() noexcept {
    if (!active_) {
        return;
    }
    INPUT_RECORD record{};
    DWORD got = 0;
    while (ReadConsoleInputW(g_console_input, &record, 1, &got)) {
        if (got == 1 && ends_key_wait(record)) {
            return;
        }
    }
}

KeyWait::~KeyWait() {
    if (!active_) {
        return;
    }
    // The key's release and anything typed with it do not reach the next program.
    FlushConsoleInputBuffer(g_console_input);
    SetConsoleMode(g_console_input, g_saved_mode);
    const HANDLE input = g_console_input;
    g_console_input = INVALID_HANDLE_VALUE;
    SetConsoleCtrlHandler(restore_console, FALSE);
    CloseHandle(input);
}

// Outputs written whole.

namespace detail {

ErrorCode output_target(const std::string& name, std::string& target,
                        std::optional<std::uint32_t>& mode) {
    mode.reset();  // the new file inherits the folder's permissions, as the old one did
    const std::wstring path = system_path(name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            target = name;  // a new file; should its folder be missing, creating says so
            return 0;
        }
        return names_device(path) ? NOT_A_FILE : static_cast<ErrorCode>(error);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return NOT_A_FILE;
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
        return dangling || names_device(path) ? NOT_A_FILE : error;
    }
    ErrorCode error = 0;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        error = NOT_A_FILE;  // a device (NUL, CON, COM1) or a pipe
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        target = name;
    } else {
        // A symbolic link: its final target gets the new bytes, as an editor saves through it.
        wchar_t final_path[32768];
        const DWORD length = GetFinalPathNameByHandleW(
            handle, final_path, static_cast<DWORD>(std::size(final_path)), FILE_NAME_NORMALIZED);
        if (length == 0 || length >= std::size(final_path)) {
            error = last_error();
        } else {
            target = utf8({final_path, length});
        }
    }
    CloseHandle(handle);
    return error;
}

Created create_beside(const std::string& final_name, LineEnds line_ends) {
    const std::size_t end = final_name.find_last_of("/\\:");
    const std::string folder =
        end == std::string::npos ? std::string() : final_name.substr(0, end + 1);
    Created result;
    for (unsigned attempt = 0;; ++attempt) {
        result.name = folder + ".partial-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(attempt) + ".tmp";
        // Named for the control handler before it exists: no moment when it is there and the
        // handler would leave it.
        remove_on_interrupt(result.name);
        // Delete sharing: an interrupted run can remove it while it is still open.
        const HANDLE handle = CreateFileW(system_path(result.name).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            result.file = File(handle, line_ends == LineEnds::platform);
            return result;
        }
        const ErrorCode error = last_error();
        keep_on_interrupt(result.name);
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
            result.error = error;
            return result;
        }
    }
}

ErrorCode set_mode(const File&, std::optional<std::uint32_t>) noexcept {
    return 0;
}

ErrorCode sync(const File& file) noexcept {
    return FlushFileBuffers(file.native()) ? 0 : last_error();
}

// Windows has no call that writes a folder through; MOVEFILE_WRITE_THROUGH makes the rename
// itself return only once it is on disk.
void sync_folder_of(const std::string&) noexcept {}

ErrorCode replace_file(const std::string& from, const std::string& to) {
    return MoveFileExW(system_path(from).c_str(), system_path(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : last_error();
}

ErrorCode remove_file(const std::string& name) noexcept {
    try {
        return DeleteFileW(system_path(name).c_str()) ? 0 : last_error();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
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
