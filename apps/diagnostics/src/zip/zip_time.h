#pragma once
#include <cstdint>

namespace diagnostic::zip {

/// A calendar date and time in UTC, as a ZIP entry carries it.
struct ZipDateTime {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;

    /// MS-DOS time field: seconds to two-second resolution.
    std::uint16_t dos_time() const;
    /// MS-DOS date field: years from 1980.
    std::uint16_t dos_date() const;
};

/// The UTC date and time of a system time when its year lies in 1980 to 2107
/// (what the MS-DOS fields can hold), else 1980-01-01 00:00:00.
ZipDateTime zip_time_from_unix(std::int64_t seconds);

}  // namespace diagnostic::zip
