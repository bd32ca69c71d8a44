#include "converter/decoding.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/simd.hpp"
#include "common/utf8.hpp"
#include "converter/converter.hpp"
#include "converter/fields.hpp"

namespace morvel::converter {

namespace {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, which no number holds.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) {
        fail("the UTF-16 text ends in the middle of a character (an odd number of bytes)");
    }
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 8);
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? (std::uint32_t{a} << 8 | b) : (std::uint32_t{b} << 8 | a);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        append_utf8(out, code);
    }
    return out;
}

// Windows-1252, the code page of spreadsheets saved as "CSV" on Western European Windows, to
// UTF-8. (Its bytes 0x80 to 0x9F are letters and signs; 0xA0 to 0xFF are Latin-1's.)
std::string windows1252_to_utf8(std::string_view bytes) {
    static constexpr std::uint16_t HIGH[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            append_utf8(out, byte < 0xA0 ? HIGH[byte - 0x80] : std::uint32_t{byte});
        }
    }
    return out;
}

// Whether a text with LF line ends holds a CR that no LF follows: 64 characters at a time,
// each CR compared with the character after it, as the whole text of CR LF or LF line ends,
// the common one, is looked through.
bool has_lone_return(std::string_view text) {
    if (text.find('\n') == std::string_view::npos || text.find('\r') == std::string_view::npos) {
        return false;
    }
    const char* const p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 65 <= n; i += 64) {
        const std::uint32_t lone = simd::lone_returns(p + i) | simd::lone_returns(p + i + 16) |
                                   simd::lone_returns(p + i + 32) | simd::lone_returns(p + i + 48);
        if (lone != 0) {
            return true;
        }
    }
    for (; i < n; ++i) {
        if (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n')) {
            return true;
        }
    }
    return false;
}

// The bytes checked for UTF-8: the header and the first lines, where names are. A byte that
// is not UTF-8 further on can only stand in a cell that is not a number.
constexpr std::size_t UTF8_CHECKED = std::size_t{1} << 20;

}  // namespace

bool is_utf8(std::string_view text, bool may_be_cut) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* p = begin;
    const unsigned char* const end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080) == 0) {
                p += 8;
                continue;
            }
        }
        const std::size_t length = utf8_sequence(text, static_cast<std::size_t>(p - begin));
        if (length == 0) {
            // Not valid here; a sequence that the end of the text cuts may be whole in the
            // text it was cut from.
            const std::size_t announced = utf8_lead_length(*p);
            return may_be_cut && announced > 1 && static_cast<std::size_t>(end - p) < announced;
        }
        p += length;
    }
    return true;
}

std::string_view encoding_name(Encoding encoding) {
    switch (encoding) {
        case Encoding::utf8:
            return "UTF-8 (or ASCII)";
        case Encoding::utf8_bom:
            return "UTF-8 with a byte order mark";
        case Encoding::utf16le:
            return "UTF-16 LE";
        case Encoding::utf16be:
            return "UTF-16 BE";
        case Encoding::windows1252:
            return "Windows-1252 (not UTF-8)";
    }
    return "";
}

Decoded decode(std::string_view bytes) {
    Decoded decoded;
    const auto starts = [&](std::string_view prefix) {
        return bytes.substr(0, prefix.size()) == prefix;
    };
    if (starts("\xEF\xBB\xBF")) {
        decoded.encoding_ = Encoding::utf8_bom;
        decoded.view_ = bytes.substr(3);
    } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        const bool big = bytes[0] == '\xFE';
        decoded.encoding_ = big ? Encoding::utf16be : Encoding::utf16le;
        decoded.storage_ = utf16_to_utf8(bytes.substr(2), big);
        decoded.converted_ = true;
    } else if (const Utf16Guess guess = utf16_without_mark(bytes); guess != Utf16Guess::none) {
        const bool big = guess == Utf16Guess::big_endian;
        decoded.encoding_ = big ? Encoding::utf16be : Encoding::utf16le;
        decoded.storage_ = utf16_to_utf8(bytes, big);
        decoded.converted_ = true;
    } else if (!is_utf8(bytes.substr(0, UTF8_CHECKED), true)) {
        decoded.encoding_ = Encoding::windows1252;
        decoded.storage_ = windows1252_to_utf8(bytes);
        decoded.converted_ = true;
    } else {
        decoded.view_ = bytes;
    }
    // Each CR that no LF follows, in a text that also has LF line ends (a file written partly
    // on an old Mac, or by a logger that ends some lines with CR alone), ends a line as the
    // LFs do: it becomes an LF.
    if (has_lone_return(decoded.text())) {
        if (!decoded.converted_) {
            decoded.storage_ = std::string(decoded.view_);
            decoded.converted_ = true;
        }
        std::string& text = decoded.storage_;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
                text[i] = '\n';
            }
        }
        decoded.mixed_line_ends_ = true;
    }
    return decoded;
}

}  // namespace morvel::converter
