#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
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

/// A process that holds a socket: its pid, and its command name when /proc
/// shows it.
struct SocketHolder {
    int pid = 0;
    std::optional<std::string> name;
};

/// The first process (in /proc's listing order) with a descriptor on one of
/// the socket inodes, looking at no more than a bounded number of
/// descriptors in all; none when no process shown to us holds one.
std::optional<SocketHolder> socket_holder(const std::set<std::uint64_t>& inodes);

/// The offset of local time from UTC at `seconds` since the epoch, in
/// seconds east; none when the C library cannot tell.
std::optional<long> local_offset_seconds(std::int64_t seconds);

}  // namespace sys
