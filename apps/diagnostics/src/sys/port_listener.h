#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

/// A process that holds a listening socket: its pid and command name (from
/// /proc/<pid>/comm, as the kernel gives it: any bytes).
struct PortListener {
    int pid = 0;
    std::string command;
};

/// The socket inodes of the TCP sockets that listen on `port` of 127.0.0.1
/// or of every address, from the text of /proc/net/tcp (`ipv6` false) or
/// /proc/net/tcp6 (true: "::" and ::ffff:127.0.0.1).
std::vector<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port, bool ipv6);

/// The processes that listen on TCP `port` of 127.0.0.1, found as ss finds
/// them: the sockets in /proc/net/tcp and tcp6, then the processes under
/// `proc` whose descriptors (/proc/<pid>/fd) link to one of them. Processes
/// whose descriptors this user may not see are missing. Every read is bounded.
std::vector<PortListener> loopback_listeners(std::uint16_t port, const std::string& proc = "/proc");

}  // namespace sys
