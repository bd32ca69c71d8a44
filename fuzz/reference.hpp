// A deliberately plain second implementation of the analysis, for the fuzz targets to
// compare the program with: records read character by character as C's "%lf %lf \n" reads
// them, values converted by strtod, and then the statistics, peaks and density text computed
// step by step in the most literal way. The number text comes from C's "%.4g".
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/stores.hpp"
#include "reader/read_stop.hpp"

namespace morvel::fuzz::reference {

inline bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The digits at `p`: where they end.
inline const char* skip_digits(const char* p, const char* end) {
    while (p < end && is_digit(*p)) {
        ++p;
    }
    return p;
}

// One "%lf" conversion after its whitespace skip, read straight from the rule: a number is an
// optional sign, digits with perhaps a point among or around them (at least one digit), then
// perhaps e or E, an optional sign and digits. The conversion consumes the longest run that is
// a number or the beginning of one, and converts it if it is a whole number.
inline bool read_number(const char*& p, const char* end, double& value) {
    const char* const first = p;
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) {
        ++q;
    }
    const char* const integer_end = skip_digits(q, end);
    bool digits = integer_end != q;
    q = integer_end;
    if (q < end && *q == '.') {
        const char* const fraction_end = skip_digits(q + 1, end);
        digits = digits || fraction_end != q + 1;
        q = fraction_end;
    }
    if (!digits) {
        p = q;  // a sign and a point begin a number, but are none
        return false;
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* r = q + 1;
        if (r < end && (*r == '+' || *r == '-')) {
            ++r;
        }
        const char* const exponent_end = skip_digits(r, end);
        if (exponent_end == r) {
            p = r;  // "1e" and "1e+" begin a number, but are none
            return false;
        }
        q = exponent_end;
    }
    p = q;
    value = std::strtod(std::string(first, q).c_str(), nullptr);
    return true;
}

inline void skip_space(const char*& p, const char* end) {
    while (p < end && is_c_space(*p)) {
        ++p;
    }
}

// Where reading ended, as the program tells it: the reason, and for text that is not a number
// where that text begins and its first bytes.
struct Stop {
    ReadEnd reason = ReadEnd::input_end;
    std::size_t offset = 0;
    std::string text;
};

struct Analysis {
    std::vector<double> samples;  // as read; de-meaned by compute_statistics
    SignalStats stats;
    std::vector<double> peaks;  // in G, then in sigma after normalise_peaks
    Stop stop;
};

// The text at `offset`: up to whitespace, the end, or STOP_TEXT_LENGTH bytes.
inline Stop not_a_number(const char* text, const char* end, std::size_t offset) {
    Stop stop{ReadEnd::not_a_number, offset, {}};
    for (const char* p = text + offset;
         p < end && !is_c_space(*p) && stop.text.size() < STOP_TEXT_LENGTH; ++p) {
        stop.text += *p;
    }
    return stop;
}

// fscanf(file, "%lf %lf \n", &time, &sample) until it returns less than 1 or the store is
// full; a record whose second conversion failed keeps its slot's 0.0. Reading stops at text
// that is not a number where a time is due; that text begins earlier, at the acceleration
// before it, when that failed and ran into it without whitespace, and it is the last record's
// failed acceleration when only whitespace follows that.
inline void read_records(Analysis& a, const char* p, const char* end) {
    const char* const text = p;
    const char* failed_start = nullptr;  // the last record's acceleration, if it failed
    const char* failed_end = nullptr;
    for (;;) {
        if (a.samples.size() == static_cast<std::size_t>(MAX_SAMPLES)) {
            a.stop = {ReadEnd::capacity, 0, {}};
            return;
        }
        double time = 0.0;
        skip_space(p, end);
        if (p == end) {
            a.stop = failed_start != nullptr
                         ? not_a_number(text, end, static_cast<std::size_t>(failed_start - text))
                         : Stop{};
            return;
        }
        const char* const time_start = p;
        if (!read_number(p, end, time)) {
            const char* const start =
                failed_start != nullptr && failed_end == time_start ? failed_start : time_start;
            a.stop = not_a_number(text, end, static_cast<std::size_t>(start - text));
            return;
        }
        double sample = 0.0;
        skip_space(p, end);
        const char* const sample_start = p;
        const bool lone = p == end;
        failed_start = nullptr;
        if (!read_number(p, end, sample)) {
            sample = 0.0;
            if (!lone) {
                failed_start = sample_start;
                failed_end = p;
            }
        }
        a.samples.push_back(sample);
        a.stats.sum += sample;
        a.stats.sum_of_squares += sample * sample;
        if (lone) {
            a.stop = {ReadEnd::lone_time, 0, {}};
            return;
        }
    }
}

inline void compute_statistics(Analysis& a) {
    const double n = static_cast<double>(a.samples.size());
    a.stats.mean = a.stats.sum / n;
    const double variance = a.stats.sum_of_squares / n - a.stats.mean * a.stats.mean;
    a.stats.standard_deviation = std::sqrt(variance);
    a.stats.minimum = 0.0;
    a.stats.maximum = 0.0;
    for (double& s : a.samples) {
        s = s - a.stats.mean;
        if (s > a.stats.maximum) {
            a.stats.maximum = s;
        }
        if (s < a.stats.minimum) {
            a.stats.minimum = s;
        }
    }
    const double highest = std::fabs(a.stats.maximum) < std::fabs(a.stats.minimum)
                               ? std::fabs(a.stats.minimum)
                               : a.stats.maximum;
    a.stats.highest_sigma = highest / a.stats.standard_deviation;
}

inline void extract_peaks(Analysis& a) {
    a.peaks.clear();
    const std::vector<double>& s = a.samples;
    if (s.size() < 3) {
        return;
    }
    for (std::size_t i = 1; i <= s.size() - 2; ++i) {
        const bool crest = s[i] >= s[i - 1] && s[i] >= s[i + 1] && s[i] > 0.0;
        const bool trough = s[i] <= s[i - 1] && s[i] <= s[i + 1] && s[i] < 0.0;
        if (crest) {
            a.peaks.push_back(std::fabs(s[i]));
        } else if (trough) {
            a.peaks.push_back(std::fabs(s[i]));
        }
        if ((crest || trough) && a.peaks.size() == static_cast<std::size_t>(MAX_PEAKS)) {
            return;
        }
    }
}

inline void normalise_peaks(Analysis& a) {
    for (double& p : a.peaks) {
        p = p / a.stats.standard_deviation;
    }
}

inline std::int32_t count_above(const Analysis& a, double threshold) {
    std::int32_t count = 0;
    for (const double p : a.peaks) {
        if (p > threshold) {
            ++count;
        }
    }
    return count;
}

// "%12.4g" with a two-digit exponent widened to three digits ("e+06" -> "e+006"), and "nan"
// for every not-a-number.
inline std::string number_text(double value) {
    std::string text;
    if (std::isnan(value)) {
        text = "nan";
    } else {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.4g", value);
        text = buffer;
        const std::size_t mark = text.find('e');
        if (mark != std::string::npos && text.size() - mark == 4) {
            text = text.substr(0, mark + 2) + '0' + text.substr(mark + 2);
        }
    }
    return std::string(text.size() < 12 ? 12 - text.size() : 0, ' ') + text;
}

// Every peak compared with every bin (k/4, (k+1)/4], then the lines up to the centre 6.5.
inline std::string density_text(const Analysis& a) {
    double edges[55];
    for (int k = 0; k < 55; ++k) {
        edges[k] = k * 0.25;
    }
    std::int32_t counts[54] = {};
    for (const double p : a.peaks) {
        for (int k = 0; k < 54; ++k) {
            if (p > edges[k] && p <= edges[k + 1]) {
                counts[k] = counts[k] + 1;
            }
        }
    }
    std::string text = number_text(0.0) + " 0\n";
    const double m = static_cast<double>(a.peaks.size());
    for (int k = 0; k < 54; ++k) {
        const double centre = (edges[k + 1] + edges[k]) * 0.5;
        if (centre > 6.5) {
            break;
        }
        const double density = counts[k] / m * 4.0;
        text += number_text(centre) + " " + number_text(density) + "\n";
    }
    return text;
}

}  // namespace morvel::fuzz::reference
