#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sys/result.h"

namespace sys {

/// Whose replies a datagram of a listener dump should hold, and which of
/// them count: the request's sequence number and this socket's netlink port
/// id, the address family asked for (AF_INET or AF_INET6) and the TCP port.
struct ListenerDump {
    std::uint32_t sequence = 0;
    std::uint32_t port_id = 0;
    std::uint8_t family = 0;
    std::uint16_t port = 0;
};

/// How far a dump has come after one datagram.
enum class DumpProgress { More, Done };

/// Reads one datagram of replies to `dump` (`size` bytes at `data`, aligned
/// as a netlink header): appends the inode of each TCP socket that listens
/// on the port of 127.0.0.1 or of every address (IPv4 0.0.0.0 and
/// 127.0.0.1; IPv6 :: and ::ffff:127.0.0.1) to `inodes`, and says whether
/// the dump is done. Replies to another request are skipped; an error reply,
/// an interrupted dump or a malformed message is the error.
Result<DumpProgress> read_listener_replies(const void* data, std::size_t size, const ListenerDump& dump,
                                           std::vector<std::uint64_t>& inodes);

/// The inodes of the TCP sockets that listen on `port` of 127.0.0.1 or of
/// every address, as read_listener_replies counts them, asked of the
/// kernel's socket diagnostics (NETLINK_SOCK_DIAG) for listeners alone: the
/// kernel walks only its table of listening sockets. Never waits more than
/// a second for a reply and reads at most 8 MiB; any failure (no netlink in
/// a sandbox, an error reply, a time-out) is the error.
Result<std::vector<std::uint64_t>> sock_diag_listening_inodes(std::uint16_t port);

}  // namespace sys
