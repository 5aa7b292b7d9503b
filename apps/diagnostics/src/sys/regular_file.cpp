#include "sys/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace sys {

Result<FoundFile> find_file(const Path& path) {
    const Fd found(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!found.valid()) return Error::from_os(errno);
    FoundFile result;
    if (::fstat(found.get(), &result.info) != 0) return Error::from_os(errno);
    if (!result.regular()) return result;
    // The same inode again, now for reading: the name is not looked up twice.
    // O_NONBLOCK all the same, should a mandatory lock stand in the way.
    const std::string again = "/proc/self/fd/" + std::to_string(found.get());
    Fd fd(::open(again.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        result.open_error = Error::from_os(errno);
        return result;
    }
    result.file = RegularFile(std::move(fd), result.info);
    return result;
}

Result<RegularFile> RegularFile::open(const Path& path) {
    auto found = find_file(path);
    if (!found) return found.error();
    if (!found->regular()) return Error{"not a regular file", 0, ErrorKind::NotRegular};
    if (found->open_error) return *found->open_error;
    return std::move(*found->file);
}

Result<void> RegularFile::rewind() {
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0) return Error::from_os(errno);
    return {};
}

Result<std::size_t> RegularFile::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return Error::from_os(errno);
    }
}

}  // namespace sys
