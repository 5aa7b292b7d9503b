#include "sys/civil_time.h"

#include <climits>
#include <cstdio>

namespace sys {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

/// Floor division: days before the epoch count down from -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

CivilTime utc_civil_time(std::int64_t seconds) {
    // Days before the epoch count down from -1; no product that could overflow.
    const std::int64_t remainder = seconds % kSecondsPerDay;
    const std::int64_t days = seconds / kSecondsPerDay - (remainder < 0 ? 1 : 0);
    const std::int64_t of_day = remainder < 0 ? remainder + kSecondsPerDay : remainder;
    // Days to a date in eras of 400 years (146097 days) that start on
    // 0000-03-01, so that a leap day is the last day of its year.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t day_of_era = z - era * 146097;                                       // [0, 146096]
    const std::int64_t year_of_era =
            (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;  // [0, 399]
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // [0, 11] from March
    CivilTime t;
    t.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    t.month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    t.year = year_of_era + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = static_cast<int>(of_day / 3600);
    t.minute = static_cast<int>(of_day % 3600 / 60);
    t.second = static_cast<int>(of_day % 60);
    return t;
}

std::optional<std::string> utc_text(std::int64_t seconds) {
    const CivilTime t = utc_civil_time(seconds);
    if (t.year - 1900 < INT_MIN || t.year - 1900 > INT_MAX) return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "%lld-%02d-%02d %02d:%02d:%02d UTC", static_cast<long long>(t.year), t.month,
                  t.day, t.hour, t.minute, t.second);
    return std::string(text);
}

}  // namespace sys
