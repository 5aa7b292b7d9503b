#include "sys/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

Result<RegularFile> RegularFile::open(const Path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return Error::from_os(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Error{"not a regular file", 0, ErrorKind::NotRegular};
    return RegularFile(std::move(fd), info);
}

Result<std::size_t> RegularFile::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return Error::from_os(errno);
    }
}

}  // namespace sys
