// The console on Windows: the name typed or piped on standard input, and the key wait.
#include <windows.h>

#include <string>
#include <vector>

#include "common/utf16.hpp"
#include "os/key_event.hpp"
#include "os/os.hpp"
#include "os/typed_name.hpp"
#include "os/windows_text.hpp"

namespace morvel::os {

using namespace windows;

namespace {

// The code page of a name on standard input `input` that is not UTF-8: a file was saved in the
// system's ANSI code page (Notepad's "ANSI", Windows PowerShell's Set-Content); a pipe from a
// console program (cmd's echo) carries the console's code page.
UINT input_code_page(HANDLE input) {
    const UINT console = GetConsoleCP();
    return GetFileType(input) == FILE_TYPE_PIPE && console != 0 ? console : GetACP();
}

// A word read from a pipe or file is UTF-8 if it is valid UTF-8, else in `code_page`.
std::string name_from_bytes(const std::string& bytes, UINT code_page) {
    if (bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                             static_cast<int>(bytes.size()), nullptr, 0) > 0) {
        return bytes;
    }
    return utf8(wide(bytes, code_page));
}

// What read_name() took of the name's line past the name: the part the console gave with it,
// or, from a pipe, the whitespace character that ended the name (it is read by then).
std::optional<std::string> g_console_rest;
std::optional<char> g_name_end;

// Standard input that is no console, a byte at a time, so that what follows the name's line
// is left unread. Its start tells its form: a UTF-8 byte order mark (Notepad's "UTF-8 with
// BOM") is no part of the text; after a UTF-16 one (PowerShell's > and Notepad's "Unicode"),
// or without one where the first line's NUL bytes show UTF-16 (cmd /u's echo), each character
// is given as its UTF-8 bytes; anything else is given as it is.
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
            if (utf16_ == Utf16Guess::none) {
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
    // The next byte of the input: one read ahead first, then one from the handle.
    bool read_byte(HANDLE input, char& c) {
        if (ahead_at_ < ahead_.size()) {
            c = ahead_[ahead_at_++];
            return true;
        }
        DWORD got = 0;
        return ReadFile(input, &c, 1, &got, nullptr) && got == 1;
    }

    // A byte read from the handle and kept to be given again.
    bool read_ahead(HANDLE input) {
        char c = 0;
        DWORD got = 0;
        if (!ReadFile(input, &c, 1, &got, nullptr) || got != 1) {
            return false;
        }
        ahead_ += c;
        return true;
    }

    bool read_unit(HANDLE input, wchar_t& unit) {
        char bytes[2];
        if (!read_byte(input, bytes[0]) || !read_byte(input, bytes[1])) {
            return false;
        }
        const auto first = static_cast<unsigned char>(bytes[0]);
        const auto second = static_cast<unsigned char>(bytes[1]);
        unit = static_cast<wchar_t>(utf16_ == Utf16Guess::little_endian ? first | second << 8
                                                                        : first << 8 | second);
        return true;
    }

    // Whether the bytes read ahead hold the first line: a line feed before any NUL (text of
    // one byte a character), or a line feed of UTF-16, 0A 00 or 00 0A, on a unit's place.
    bool first_line_ahead() const {
        const std::size_t n = ahead_.size();
        if (n == 0) {
            return false;
        }
        if (ahead_.back() == '\n' && ahead_.find('\0') == std::string::npos) {
            return true;
        }
        return n % 2 == 0 && (ahead_.ends_with(std::string_view("\n\0", 2)) ||
                              ahead_.ends_with(std::string_view("\0\n", 2)));
    }

    // Reads the start: a byte order mark, dropped; else the first line (at most
    // utf16_without_mark's 1,024 bytes), read ahead to judge it by its NULs.
    void start(HANDLE input) {
        started_ = true;
        static constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";
        static constexpr std::string_view UTF16_LE_MARK = "\xFF\xFE";
        static constexpr std::string_view UTF16_BE_MARK = "\xFE\xFF";
        while (ahead_.size() < UTF8_MARK.size() && read_ahead(input)) {
            if (ahead_ == UTF16_LE_MARK || ahead_ == UTF16_BE_MARK) {
                utf16_ =
                    ahead_ == UTF16_LE_MARK ? Utf16Guess::little_endian : Utf16Guess::big_endian;
                ahead_.clear();
                return;
            }
            if (ahead_ == UTF8_MARK) {
                ahead_.clear();
                return;
            }
            if (!UTF8_MARK.starts_with(ahead_) && !UTF16_LE_MARK.starts_with(ahead_) &&
                !UTF16_BE_MARK.starts_with(ahead_)) {
                break;
            }
        }
        while (!first_line_ahead() && ahead_.size() < 1024 && read_ahead(input)) {
        }
        utf16_ = utf16_without_mark(ahead_);
    }

    bool started_ = false;
    Utf16Guess utf16_ = Utf16Guess::none;
    std::string ahead_;  // bytes read ahead, to be given before reading more
    std::size_t ahead_at_ = 0;
    std::string pending_;  // a character's UTF-8 bytes to give before reading more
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
        name->text = name_from_bytes(name->text, input_code_page(input));
        if (name->rest) {
            *name->rest = name_from_bytes(*name->rest, input_code_page(input));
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
        return name_from_bytes(std::move(rest).text(), input_code_page(input));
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

}  // namespace morvel::os
