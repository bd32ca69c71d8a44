#include "reader/first_lines.hpp"

#include "number/number_route.hpp"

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

// Whether the numbers of the first lines read as pairs of a steady clock, however they are laid
// out on the lines (one number a line, or two pairs a line): every other number, from the
// first, is a time, and the times rise. A time column beside several channels, or channels
// alone, make no such rising sequence of every other number.
bool times_rise(std::string_view head) noexcept {
    const char* p = head.data();
    const char* const end = p + head.size();
    std::uint64_t line = 0;
    std::uint64_t numbers = 0;
    double last_time = 0.0;
    for (;;) {
        for (; p < end && is_space(*p); ++p) {
            line += *p == '\n' ? 1 : 0;
        }
        if (p == end || line >= FIRST_LINES) {
            break;
        }
        double value = 0.0;
        const ScanResult scanned = read_number<Isa::portable>(p, end, false, &value);
        if (scanned.status != ScanStatus::ok) {
            break;  // text, or a number cut by the end of the head
        }
        if (numbers % 2 == 0) {
            if (numbers > 0 && !(value > last_time)) {
                return false;
            }
            last_time = value;
        }
        ++numbers;
        p = scanned.ptr;
    }
    return (numbers + 1) / 2 >= MIN_RISING_TIMES;
}

// The first odd line, before the look at the times.
std::optional<OddLine> first_odd_line(std::string_view head) noexcept {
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

}  // namespace

std::optional<OddLine> find_odd_line(std::string_view head) noexcept {
    const std::optional<OddLine> odd = first_odd_line(head);
    return odd && !times_rise(head) ? odd : std::nullopt;
}

}  // namespace morvel
