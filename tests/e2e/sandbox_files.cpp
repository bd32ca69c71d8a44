// The parts of the sandbox that are the same on every platform.
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "sandbox.hpp"

namespace morvel::e2e {

// Binary mode keeps the bytes exactly as stored, with no line-ending translation.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int line_count(std::string_view text) {
    // Empty text passes this check and counts 0 lines; "a\nb" gives -1, and "a\nb\n" gives 2.
    if (!text.empty() && text.back() != '\n') {
        return -1;
    }
    int lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

void Sandbox::write(std::string_view name, std::string_view content) const {
    std::ofstream file(path(name), std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // This also catches a failed open, since the stream is already failed and the write then does
    // nothing.
    if (!file) {
        throw std::runtime_error("cannot write " + path(name).string());
    }
}

}  // namespace morvel::e2e
