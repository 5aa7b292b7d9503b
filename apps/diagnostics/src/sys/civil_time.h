#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace sys {

/// A calendar date and time in UTC (proleptic Gregorian calendar).
struct CivilTime {
    std::int64_t year = 1970;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

/// The UTC date and time of `seconds` since 1970-01-01 00:00:00 UTC
/// (negative before it), from the seconds alone: no time zone is asked and
/// no file opened, whatever TZ says.
CivilTime utc_civil_time(std::int64_t seconds);

/// "2026-12-18 09:30:00 UTC" for `seconds` since the epoch, the year in
/// plain digits; none when the year lies beyond what a C calendar time
/// holds (an int of years since 1900).
std::optional<std::string> utc_text(std::int64_t seconds);

}  // namespace sys
