#include "number/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace morvel {

std::string format_number(double value) {
    // Longest text: "-1.797e+308", 11 characters.
    char text[32];
    char* end = text;
    if (std::isnan(value)) {
        end = std::copy_n("nan", 3, text);
    } else {
        // to_chars with a precision of 4 rounds exactly as printf's "%.4g" does (correctly, ties to
        // even) and drops trailing zeros the same way.
        end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 4).ptr;
        // Widen a two-digit exponent to three digits: "e+06" becomes "e+006".
        char* mark = std::find(text, end, 'e');
        if (mark != end && end - mark == 4) {
            std::memmove(mark + 3, mark + 2, 2);
            mark[2] = '0';
            ++end;
        }
    }
    const auto length = static_cast<std::size_t>(end - text);
    std::string result(length < NUMBER_WIDTH ? NUMBER_WIDTH - length : 0, ' ');
    result.append(text, length);
    return result;
}

std::string printed(const char* format, double value) {
    if (std::isnan(value) || std::isinf(value)) {
        const std::string_view text(format);
        const std::string before(text.substr(0, text.find('%')));
        return before + (std::isnan(value) ? "nan" : value < 0.0 ? "-inf" : "inf");
    }
    char text[64];
    const int length = std::snprintf(text, sizeof text, format, value);
    if (length >= static_cast<int>(sizeof text)) {
        std::string longer(static_cast<std::size_t>(length) + 1, '\0');
        std::snprintf(longer.data(), longer.size(), format, value);
        longer.pop_back();
        return longer;
    }
    return length < 0 ? std::string() : std::string(text, static_cast<std::size_t>(length));
}

std::string shortest_text(double value) {
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

}  // namespace morvel
