#include "first_lines.hpp"

#include "number_scan.hpp"

namespace morvel {

namespace {

struct LineCount {
    std::uint64_t numbers = 0;
    bool failed = false;  // text that is not a number stands on the line
};

// The numbers on one line, without its line end.
LineCount count_numbers(const char* p, const char* end) noexcept {
    LineCount count;
    p = skip_space(p, end);
    while (p < end) {
        const ScanResult scanned = skip_number(p, end, true);
        if (scanned.status != ScanStatus::ok) {
            count.failed = true;
            return count;
        }
        ++count.numbers;
        p = skip_space(scanned.ptr, end);
    }
    return count;
}

}  // namespace

std::optional<OddLine> find_odd_line(std::string_view head) noexcept {
    std::optional<OddLine> odd;
    std::uint64_t line = 0;
    const char* p = head.data();
    const char* const end = p + head.size();
    // Past the last of the first lines, only for the line of numbers after an odd one.
    while (p < end && (line < FIRST_LINES || odd)) {
        const char* line_end = p;
        while (line_end < end && *line_end != '\n' &&
               !(*line_end == '\r' && (line_end + 1 == end || line_end[1] != '\n'))) {
            ++line_end;
        }
        const LineCount count = count_numbers(p, line_end);
        if (line_end == end) {
            // The line may go on past the head: it shows only whether numbers follow.
            return odd && count.numbers > 0 ? odd : std::nullopt;
        }
        ++line;
        if (count.numbers > 0 && odd) {
            return odd;  // a line of numbers follows the odd one
        }
        if (count.failed) {
            return std::nullopt;
        }
        if (count.numbers > 0 && count.numbers != 2) {
            odd = OddLine{line, count.numbers};
        }
        p = line_end + 1;
    }
    return std::nullopt;
}

}  // namespace morvel
