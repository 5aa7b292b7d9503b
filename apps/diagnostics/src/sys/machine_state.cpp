/*
 * Asks the system for free disk space, a file's text and the local UTC offset, each call on its
 * own with no state kept here. Failures come back as values: an Error for the first two, an empty
 * optional for the offset.
 */
#include "sys/machine_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "sys/fd.h"

namespace sys {
namespace {

}  // namespace

Result<std::uint64_t> available_bytes(const Path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return Error::from_os(errno);
    // Widened before multiplying: 2,000,000 blocks of 4096 bytes make 8,192,000,000, too much for
    // 32 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

Result<std::string> read_bounded_text(const Path& path, std::size_t limit) {
    // Non-blocking, so that opening a FIFO cannot wait for a writer.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return Error::from_os(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Error::from_os(errno);
    // Asked of the open descriptor, so the file checked is the one read.
    if (!S_ISREG(info.st_mode)) return Error{"not a regular file", 0, ErrorKind::NotRegular};
    std::string text;
    char buffer[4096];
    while (text.size() < limit) {
        // With a limit of 5000, full reads take 4096 and then 904 bytes.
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

std::optional<long> local_offset_seconds(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    ::tzset();  // TZ as it is now: localtime_r need not look again
    std::tm local {};
    if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
    return local.tm_gmtoff;
}

}  // namespace sys
