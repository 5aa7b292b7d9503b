#include "sys/machine_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "sys/directory.h"
#include "sys/fd.h"

namespace sys {
namespace {

// Enough for every descriptor of a busy desktop; past it the holder stays unknown.
constexpr std::size_t kMostDescriptors = 200000;

bool all_digits(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

Result<std::uint64_t> available_bytes(const Path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return Error::from_os(errno);
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

Result<std::string> read_bounded_text(const Path& path, std::size_t limit) {
    // Non-blocking, so that opening a FIFO cannot wait for a writer.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return Error::from_os(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Error::from_os(errno);
    if (!S_ISREG(info.st_mode)) return Error{"not a regular file", 0, ErrorKind::NotRegular};
    std::string text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - text.size()));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::from_os(errno);
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::optional<SocketHolder> socket_holder(const std::set<std::uint64_t>& inodes) {
    if (inodes.empty()) return std::nullopt;
    const auto proc = open_directory("/proc");
    if (!proc) return std::nullopt;
    const auto listing = list_directory(*proc);
    if (!listing) return std::nullopt;
    std::size_t looked = 0;
    for (const auto& entry : listing->names) {
        if (!all_digits(entry)) continue;
        const Fd fds(::openat(proc->get(), (entry + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fds.valid()) continue;  // another account's, or gone
        const auto descriptors = list_directory(fds);
        if (!descriptors) continue;
        for (const auto& fd : descriptors->names) {
            if (++looked > kMostDescriptors) return std::nullopt;
            char target[64];
            const ssize_t n = ::readlinkat(fds.get(), fd.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            const std::string link(target, static_cast<std::size_t>(n));
            // "socket:[12345]"
            if (link.size() < 10 || link.compare(0, 8, "socket:[") != 0 || link.back() != ']') continue;
            const std::string digits = link.substr(8, link.size() - 9);
            if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
                continue;
            if (inodes.count(std::stoull(digits)) == 0) continue;
            SocketHolder holder;
            holder.pid = std::stoi(entry);
            if (auto comm = read_bounded_text("/proc/" + entry + "/comm", 64); comm && !comm->empty()) {
                if (comm->back() == '\n') comm->pop_back();
                holder.name = std::move(*comm);
            }
            return holder;
        }
    }
    return std::nullopt;
}

std::optional<long> local_offset_seconds(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    ::tzset();  // TZ as it is now: localtime_r need not look again
    std::tm local {};
    if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
    return local.tm_gmtoff;
}

}  // namespace sys
