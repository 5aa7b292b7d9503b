#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sys/path.h"
#include "sys/result.h"

namespace sys {

/// The bytes an unprivileged user may still write on the file system that
/// holds `path` (statvfs: f_bavail blocks of f_frsize).
Result<std::uint64_t> available_bytes(const Path& path);

/// A regular file's text, at most `limit` bytes of it, read to its end (a
/// /proc file reports no size). Anything but a regular file is refused
/// before a byte is read, so a FIFO can never hold the read.
Result<std::string> read_bounded_text(const Path& path, std::size_t limit);

/// The offset of local time from UTC at `seconds` since the epoch, in
/// seconds east; none when the C library cannot tell. Ask it only when
/// the zone file can be read safely (local_time.h).
std::optional<long> local_offset_seconds(std::int64_t seconds);

}  // namespace sys
