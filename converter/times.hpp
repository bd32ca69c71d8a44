// Times as engineers write them in an export's time column: clock times ("10:15:00.125",
// "10:15:00,125"), dates with a clock time (ISO 8601 "2024-03-12T10:15:00.125Z", with a blank
// for the T, with or without a zone; "12.03.2024 10:15:00"; "2024/03/12 10:15:00") and
// durations with a unit ("0.001 sec", "5 ms", "1 s"). Each is read from its decimal digits
// into whole nanoseconds, so that the seconds from the first row are exact decimals.
#pragma once

#include <cstdint>
#include <string_view>

#include "converter/converter.hpp"

namespace morvel::converter {

// The cell's time in nanoseconds: since midnight (clock), since 1970-01-01 00:00 UTC
// (date_time, the zone taken off when there is one) or the duration; TimeForm::none if the
// cell is none of these forms (or holds more than nine decimals of a second).
TimeForm read_time(std::string_view cell, std::int64_t& nanoseconds);

// Whether the cell is a date alone, which a logger writes in a column before the clock time.
bool is_date(std::string_view cell);

// The name of a form, for the report.
std::string_view time_form_name(TimeForm form);

// Writes `nanoseconds` as seconds in decimal ("-1.25", "0.000000001") at `out`; returns the end
// (at most 32 characters).
char* write_seconds(char* out, std::int64_t nanoseconds);

}  // namespace morvel::converter
