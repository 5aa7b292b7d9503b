#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

/// A process that holds a listening socket: its pid, command name (from
/// /proc/<pid>/comm, as the kernel gives it: any bytes) and owner (that of
/// /proc/<pid>, as the process table takes it; none when it cannot be seen).
struct PortListener {
    int pid = 0;
    std::string command;
    std::optional<unsigned> uid;
};

/// The socket inodes of the TCP sockets that listen on `port` of 127.0.0.1
/// or of every address, from the text of /proc/net/tcp (`ipv6` false) or
/// /proc/net/tcp6 (true: "::" and ::ffff:127.0.0.1).
std::vector<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port, bool ipv6);

/// The sockets that listening_inodes counts, read from /proc/net/tcp and
/// tcp6 under `proc`. Reading them makes the kernel walk every connection
/// too: the fallback.
std::vector<std::uint64_t> proc_listening_inodes(std::uint16_t port, const std::string& proc = "/proc");

/// Those sockets, asked of the kernel's socket diagnostics (it walks only
/// the listening sockets, of this network namespace whatever `proc` is);
/// should that fail in any way, read from the tables under `proc`.
std::vector<std::uint64_t> loopback_listening_inodes(std::uint16_t port, const std::string& proc = "/proc");

/// The processes under `proc` whose descriptors (/proc/<pid>/fd) link to one
/// of the sockets `inodes`, as ss finds them. Processes whose descriptors
/// this user may not see are missing. Every read is bounded.
std::vector<PortListener> listeners_of(const std::vector<std::uint64_t>& inodes, const std::string& proc = "/proc");

/// The processes that listen on TCP `port` of 127.0.0.1:
/// listeners_of(loopback_listening_inodes(port)).
std::vector<PortListener> loopback_listeners(std::uint16_t port, const std::string& proc = "/proc");

}  // namespace sys
