// What the two files of the Windows side share: the system's last error, text between UTF-8
// and UTF-16, and whether a handle is a console. Included by os_windows*.cpp alone.
#pragma once

#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include "os/os.hpp"

namespace morvel::os::windows {

inline ErrorCode last_error() noexcept {
    return static_cast<ErrorCode>(GetLastError());
}

inline std::wstring wide(std::string_view text, UINT code_page = CP_UTF8) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), size, result.data(), length);
    return result;
}

inline std::string utf8(std::wstring_view text) {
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

inline bool is_console(HANDLE handle) noexcept {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace morvel::os::windows
