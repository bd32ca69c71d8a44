#include "converter/times.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "common/c_locale.hpp"
#include "converter/fields.hpp"

namespace morvel::converter {

namespace {

constexpr std::int64_t SECOND = 1000000000;

// The digits at p, at least `least` and at most `most` of them, as a number; p after them.
bool read_digits(const char*& p, const char* end, int least, int most, std::int64_t& value) {
    value = 0;
    int count = 0;
    while (p < end && count < most && is_digit(*p)) {
        value = value * 10 + (*p++ - '0');
        ++count;
    }
    return count >= least && !(p < end && is_digit(*p));
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t of_era = year - era * 400;
    const std::int64_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    return era * 146097 + of_cycle - 719468;
}

// A date: 2024-03-12, 2024/03/12 or 12.03.2024; p after it.
bool read_date(const char*& p, const char* end, std::int64_t& days) {
    const char* q = p;
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t c = 0;
    if (read_digits(q, end, 4, 4, a) && q < end && (*q == '-' || *q == '/')) {
        const char mark = *q++;
        if (!read_digits(q, end, 1, 2, b) || q == end || *q++ != mark ||
            !read_digits(q, end, 1, 2, c)) {
            return false;
        }
    } else {
        q = p;
        if (!read_digits(q, end, 1, 2, c) || q == end || *q++ != '.' ||
            !read_digits(q, end, 1, 2, b) || q == end || *q++ != '.' ||
            !read_digits(q, end, 4, 4, a)) {
            return false;
        }
    }
    // Months and days in their ranges, years where the nanoseconds since 1970 fit in 64 bits.
    if (b < 1 || b > 12 || c < 1 || c > 31 || a < 1678 || a > 2261) {
        return false;
    }
    days = days_from_civil(a, b, c);
    p = q;
    return true;
}

// The decimals of a second after the mark at p ('.' or ','), at most nine, in nanoseconds.
bool read_fraction(const char*& p, const char* end, std::int64_t& nanoseconds) {
    nanoseconds = 0;
    if (p == end || (*p != '.' && *p != ',')) {
        return true;
    }
    ++p;
    std::int64_t scale = SECOND;
    int count = 0;
    for (; p < end && is_digit(*p); ++p, ++count) {
        if (count == 9) {
            return false;
        }
        scale /= 10;
        nanoseconds += (*p - '0') * scale;
    }
    return count > 0;
}

// A clock time h:mm:ss with perhaps decimals of a second; p after it.
bool read_clock(const char*& p, const char* end, std::int64_t& nanoseconds) {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t fraction = 0;
    if (!read_digits(p, end, 1, 3, hours) || p == end || *p++ != ':' ||
        !read_digits(p, end, 2, 2, minutes) || p == end || *p++ != ':' ||
        !read_digits(p, end, 2, 2, seconds) || minutes > 59 || seconds > 60 ||
        !read_fraction(p, end, fraction)) {
        return false;
    }
    nanoseconds = ((hours * 60 + minutes) * 60 + seconds) * SECOND + fraction;
    return true;
}

// A zone after a date and time: Z, +hh:mm, +hhmm or +hh (or -); the offset from UTC.
bool read_zone(const char*& p, const char* end, std::int64_t& offset) {
    offset = 0;
    if (p == end) {
        return true;
    }
    if (*p == 'Z') {
        ++p;
        return true;
    }
    if (*p != '+' && *p != '-') {
        return false;
    }
    const bool negative = *p++ == '-';
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    if (!read_digits(p, end, 2, 2, hours)) {
        return false;
    }
    if (p < end && *p == ':') {
        ++p;
    }
    if (p < end && !read_digits(p, end, 2, 2, minutes)) {
        return false;
    }
    offset = (hours * 60 + minutes) * 60 * SECOND * (negative ? -1 : 1);
    return true;
}

// A duration: a number with a point or a comma, perhaps blanks, and a unit of seconds.
bool read_duration(const char* p, const char* end, std::int64_t& nanoseconds) {
    const bool negative = p < end && *p == '-';
    p += p < end && (*p == '-' || *p == '+');
    std::int64_t whole = 0;
    if (!read_digits(p, end, 1, 12, whole)) {
        return false;
    }
    std::int64_t fraction = 0;  // in nanoseconds of the unit
    if (!read_fraction(p, end, fraction)) {
        return false;
    }
    while (p < end && is_blank(*p)) {
        ++p;
    }
    const std::string_view unit(p, static_cast<std::size_t>(end - p));
    struct Unit {
        std::string_view name;
        std::int64_t divisor;  // of a second
    };
    static constexpr std::array<Unit, 12> UNITS = {{{"s", 1},
                                                    {"sec", 1},
                                                    {"secs", 1},
                                                    {"second", 1},
                                                    {"seconds", 1},
                                                    {"ms", 1000},
                                                    {"msec", 1000},
                                                    {"us", 1000000},
                                                    {"\xC2\xB5s", 1000000},
                                                    {"\xCE\xBCs", 1000000},
                                                    {"ns", 1000000000},
                                                    {"nsec", 1000000000}}};
    for (const Unit& u : UNITS) {
        if (unit == u.name) {
            // The decimals of the unit beyond a nanosecond are not kept: such a cell is none.
            if (fraction % u.divisor != 0 || whole > INT64_MAX / (SECOND / u.divisor) - 1) {
                return false;
            }
            nanoseconds = whole * (SECOND / u.divisor) + fraction / u.divisor;
            nanoseconds = negative ? -nanoseconds : nanoseconds;
            return true;
        }
    }
    return false;
}

}  // namespace

TimeForm read_time(std::string_view cell, std::int64_t& nanoseconds) {
    cell = trimmed(cell);
    const char* p = cell.data();
    const char* const end = p + cell.size();
    std::int64_t days = 0;
    const char* q = p;
    if (read_date(q, end, days)) {
        if (q == end || (*q != 'T' && !is_blank(*q))) {
            return TimeForm::none;  // a date alone is no time
        }
        ++q;
        while (q < end && is_blank(*q)) {
            ++q;
        }
        std::int64_t clock = 0;
        std::int64_t offset = 0;
        if (!read_clock(q, end, clock) || !read_zone(q, end, offset) || q != end) {
            return TimeForm::none;
        }
        nanoseconds = days * 86400 * SECOND + clock - offset;
        return TimeForm::date_time;
    }
    q = p;
    if (read_clock(q, end, nanoseconds) && q == end) {
        return TimeForm::clock;
    }
    return read_duration(p, end, nanoseconds) ? TimeForm::duration : TimeForm::none;
}

bool is_date(std::string_view cell) {
    cell = trimmed(cell);
    const char* p = cell.data();
    std::int64_t days = 0;
    return read_date(p, cell.data() + cell.size(), days) && p == cell.data() + cell.size();
}

std::string_view time_form_name(TimeForm form) {
    switch (form) {
        case TimeForm::clock:
            return "clock times";
        case TimeForm::date_time:
            return "dates and times";
        case TimeForm::duration:
            return "durations with a unit";
        case TimeForm::none:
            break;
    }
    return "numbers";
}

char* write_seconds(char* out, std::int64_t nanoseconds) {
    // The magnitude, without overflow for the most negative value.
    const bool negative = nanoseconds < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(nanoseconds)
                                             : static_cast<std::uint64_t>(nanoseconds);
    if (negative) {
        *out++ = '-';
    }
    out = std::to_chars(out, out + 24, magnitude / SECOND).ptr;
    *out++ = '.';
    const std::uint64_t fraction = magnitude % SECOND;
    for (std::uint64_t scale = SECOND / 10; scale > 0; scale /= 10) {
        *out++ = static_cast<char>('0' + fraction / scale % 10);
    }
    return out;
}

}  // namespace morvel::converter
