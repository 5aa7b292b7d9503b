#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "sys/env.h"

namespace sys {

/// The zone file the C library would read for local time: the file TZ
/// names (":" first or not, a relative name under TZDIR or
/// /usr/share/zoneinfo), /etc/localtime when TZ is unset; none when TZ is
/// set but empty or a rule rather than a file name.
std::optional<std::string> zone_file(const EnvLookup& env);

/// Whether `path` is a regular file, found without blocking: a FIFO or a
/// device there would hold the C library's read of it for ever.
bool is_regular_file_now(const std::string& path);

/// `seconds` since the epoch as a person reads it: "2026-12-18 16:15:49 CET",
/// local time when the zone can be read safely (TZ unset or naming a
/// regular file, that file checked first), else "2026-12-18 15:15:49 UTC".
std::string local_time_text(std::int64_t seconds, const EnvLookup& env = env_var);

/// `seconds` since the epoch in UTC, "2026-12-18 15:15:49 UTC", worked out
/// without the C library's time-zone machinery.
std::string utc_time_text(std::int64_t seconds);

}  // namespace sys
