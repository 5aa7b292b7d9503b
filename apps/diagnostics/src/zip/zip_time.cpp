#include "zip/zip_time.h"

#include "sys/civil_time.h"

namespace diagnostic::zip {

std::uint16_t ZipDateTime::dos_time() const {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

std::uint16_t ZipDateTime::dos_date() const {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

ZipDateTime zip_time_from_unix(std::int64_t seconds) {
    // From the seconds alone: the C library's calendar would first read the
    // time zone that TZ names, and an archive's times are UTC.
    const sys::CivilTime utc = sys::utc_civil_time(seconds);
    if (utc.year < 1980 || utc.year > 2107) return ZipDateTime();
    return ZipDateTime{static_cast<int>(utc.year), utc.month, utc.day, utc.hour, utc.minute, utc.second};
}

}  // namespace diagnostic::zip
