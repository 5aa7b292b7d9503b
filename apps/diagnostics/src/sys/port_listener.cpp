#include "sys/port_listener.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "sys/fd.h"
#include "sys/sock_diag.h"
#include "sys/text.h"

namespace sys {
namespace {

constexpr std::size_t kLargestTable = 8u << 20;    // some 50,000 sockets
constexpr std::size_t kLongestCommand = 64;         // comm holds 16 bytes
constexpr std::size_t kMostProcesses = 65536;       // a bound on the walk
constexpr std::size_t kMostDescriptors = 65536;     // per process
constexpr char kListen[] = "0A";                    // TCP_LISTEN in the st column

/// At most `limit` bytes of a file that, like those in /proc, says no size.
std::string read_bounded(const std::string& path, std::size_t limit) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    std::string text;
    if (!fd.valid()) return text;
    char buffer[16384];
    while (text.size() < limit) {
        // The smaller of the two sizes keeps the text from growing past `limit`. An error ends the
        // loop just as the end of the file does, so the caller gets whatever was read before it.
        const ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - text.size()));
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

/// The blank-separated fields of a line.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at < line.size();) {
        const auto start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        // find gives npos, the largest value, when no blank follows; the minimum turns that into
        // the end of the line.
        const auto end = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

/// Whether a decimal text is all digits, and its value.
bool decimal(std::string_view text, std::uint64_t& value) {
    // Nineteen digits reach at most 9,999,999,999,999,999,999, which is below 2^64, so the sum
    // cannot overflow. `value` means something only when the result is true: a bad character
    // leaves it half built.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

}  // namespace

std::vector<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port, bool ipv6) {
    // Ports are compared as text, so the width and the case must be the table's: 24802 becomes
    // "60E2".
    std::string port_hex;
    append_hex(port_hex, port, 4, HexCase::Upper);
    // The kernel writes each address as its 32-bit words in host order, in hex.
    const std::set<std::string> addresses =
        ipv6 ? std::set<std::string>{"00000000000000000000000000000000", "0000000000000000FFFF00000100007F"}
             : std::set<std::string>{"00000000", "0100007F"};
    std::vector<std::uint64_t> inodes;
    for (std::size_t at = 0; at < table.size();) {
        const auto end = std::min(table.find('\n', at), table.size());
        const auto fields = fields_of(table.substr(at, end - at));
        // Moves on before any `continue` can skip the line. After a last line without a newline
        // this lands past the end, which stops the loop.
        at = end + 1;
        // sl, local, remote, st, queues, timer, retransmits, uid, timeout, inode
        if (fields.size() < 10 || fields[3] != kListen) continue;
        const auto local = fields[1];
        const auto colon = local.find(':');
        if (colon == std::string_view::npos || local.substr(colon + 1) != port_hex) continue;
        if (addresses.count(std::string(local.substr(0, colon))) == 0) continue;
        std::uint64_t inode = 0;
        // Zero stands for no socket that a descriptor could link to, so it is not passed on.
        if (decimal(fields[9], inode) && inode != 0) inodes.push_back(inode);
    }
    return inodes;
}

std::vector<std::uint64_t> proc_listening_inodes(std::uint16_t port, const std::string& proc) {
    std::vector<std::uint64_t> inodes;
    // IPv4 first, then IPv6. A table that cannot be opened reads as empty text and adds nothing.
    for (const bool ipv6 : {false, true})
        for (const auto inode : listening_inodes(read_bounded(proc + (ipv6 ? "/net/tcp6" : "/net/tcp"), kLargestTable),
                                                 port, ipv6))
            inodes.push_back(inode);
    return inodes;
}

std::vector<std::uint64_t> loopback_listening_inodes(std::uint16_t port, const std::string& proc) {
    // An empty answer is still an answer: only a failure leads to the tables.
    if (auto asked = sock_diag_listening_inodes(port)) return std::move(*asked);
    return proc_listening_inodes(port, proc);
}

std::vector<PortListener> listeners_of(const std::vector<std::uint64_t>& inodes, const std::string& proc) {
    std::set<std::string> sockets;
    // Builds the text that the kernel gives as the link of a socket descriptor, such as
    // "socket:[4242]", so that the walk needs only a string lookup.
    for (const auto inode : inodes) sockets.insert("socket:[" + std::to_string(inode) + "]");
    std::vector<PortListener> found;
    if (sockets.empty()) return found;
    DIR* processes = ::opendir(proc.c_str());
    if (processes == nullptr) return found;
    std::size_t seen = 0;
    // `seen` counts every directory entry, not just processes, and is tested before the next entry
    // is read.
    for (const dirent* entry; seen < kMostProcesses && (entry = ::readdir(processes)) != nullptr; ++seen) {
        std::uint64_t pid = 0;
        // Names such as "." or "net" fail here, and the upper bound lets the pid fit the int it is
        // cast to below.
        if (!decimal(entry->d_name, pid) || pid > 0x7fffffff) continue;
        const std::string base = proc + "/" + entry->d_name;
        DIR* fds = ::opendir((base + "/fd").c_str());
        if (fds == nullptr) continue;  // another user's, or gone
        bool listens = false;
        std::size_t count = 0;
        // Stops at the first match, so a process is listed once however many of the sockets it
        // holds.
        for (const dirent* fd; !listens && count < kMostDescriptors && (fd = ::readdir(fds)) != nullptr; ++count) {
            char target[64];
            const ssize_t n = ::readlink((base + "/fd/" + fd->d_name).c_str(), target, sizeof target);
            // readlink adds no terminator, hence the length from `n`. A result that fills the
            // buffer may have been cut and counts as no match; the longest text looked for, with a
            // 20-digit inode, has 29 bytes.
            listens = n > 0 && static_cast<std::size_t>(n) < sizeof target &&
                      sockets.count(std::string(target, static_cast<std::size_t>(n))) != 0;
        }
        ::closedir(fds);
        if (!listens) continue;
        std::string command = read_bounded(base + "/comm", kLongestCommand);
        if (!command.empty() && command.back() == '\n') command.pop_back();
        PortListener listener{static_cast<int>(pid), command, std::nullopt};
        struct stat info {};
        // A process that has exited since the match is still listed, only without an owner.
        if (::stat(base.c_str(), &info) == 0) listener.uid = info.st_uid;
        found.push_back(std::move(listener));
    }
    ::closedir(processes);
    return found;
}

std::vector<PortListener> loopback_listeners(std::uint16_t port, const std::string& proc) {
    return listeners_of(loopback_listening_inodes(port, proc), proc);
}

}  // namespace sys
