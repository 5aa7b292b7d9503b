#include "sys/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "sys/file_status.h"

namespace sys {

namespace {

/// The inode that `found` (an O_PATH descriptor of `path`) names, open for
/// reading. Through /proc first, which looks up no name again; where /proc
/// is missing or belongs to another namespace, by the name, kept only if it
/// still names that inode.
Result<Fd> reopen_for_reading(const Fd& found, int directory, const Path& path, const struct stat& seen) {
    // O_NONBLOCK all the same, should a mandatory lock stand in the way.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const std::string again = "/proc/self/fd/" + std::to_string(found.get());
    Fd fd(::open(again.c_str(), kFlags));
    if (fd.valid()) return fd;
    // EACCES and the like are the file's own answer; only a /proc that does
    // not show this descriptor sends us back to the name.
    if (errno != ENOENT && errno != ENOTDIR) return Error::from_os(errno);
    fd.reset(::openat(directory, path.c_str(), kFlags));
    if (!fd.valid()) return Error::from_os(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return Error::from_os(errno);
    if (!same_file(seen, opened)) return Error{"the file was replaced while it was being opened", 0, ErrorKind::Other};
    return fd;
}

}  // namespace

Result<FoundFile> find_file_in(int directory, const Path& path) {
    const Fd found(::openat(directory, path.c_str(), O_PATH | O_CLOEXEC));
    FoundFile result;
    if (!found.valid()) {
        // The look itself failed: stat(2), which takes no descriptor, tells
        // a path that leads nowhere (a loop, a name too long, a directory
        // that may not be searched) from a file there is no descriptor or
        // memory left to open now.
        const Error unopened = Error::from_os(errno);
        if (::fstatat(directory, path.c_str(), &result.info, 0) != 0) return Error::from_os(errno);
        if (result.regular()) result.open_error = unopened;
        return result;
    }
    if (::fstat(found.get(), &result.info) != 0) return Error::from_os(errno);
    if (!result.regular()) return result;
    // The same inode again, now for reading.
    auto fd = reopen_for_reading(found, directory, path, result.info);
    if (!fd) {
        result.open_error = fd.error();
        return result;
    }
    result.file = RegularFile(std::move(*fd), result.info);
    return result;
}

Result<FoundFile> find_file(const Path& path) { return find_file_in(AT_FDCWD, path); }

Result<FoundFile> find_file_at(const Fd& directory, const std::string& name, bool listed_regular) {
    if (listed_regular) {
        // No link is followed, so no device is reached through one; a name
        // swapped meanwhile for anything but a regular file gets the full look.
        constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
        Fd fd(::openat(directory.get(), name.c_str(), kFlags));
        FoundFile result;
        if (fd.valid() && ::fstat(fd.get(), &result.info) == 0 && result.regular()) {
            result.file = RegularFile(std::move(fd), result.info);
            return result;
        }
    }
    return find_file_in(directory.get(), name);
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
