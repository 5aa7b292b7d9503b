/*
 * Turns Unix seconds into UTC calendar fields and packs those fields into the two 16-bit DOS words
 * for date and time.
 */
#include "diagnostic/report/zip/zip_time.h"

#include <ctime>

namespace diagnostic::zip {

std::uint16_t ZipDateTime::dos_time() const {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

std::uint16_t ZipDateTime::dos_date() const {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

ZipDateTime zip_time_from_unix(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (::gmtime_r(&t, &utc) == nullptr) return ZipDateTime();
    const long long year = static_cast<long long>(utc.tm_year) + 1900;
    // Seven bits hold year - 1980, so 2107 (127) is the last that fits; other years give a default
    // ZipDateTime.
    if (year < 1980 || year > 2107) return ZipDateTime();
    return ZipDateTime{static_cast<int>(year), utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

}  // namespace diagnostic::zip
