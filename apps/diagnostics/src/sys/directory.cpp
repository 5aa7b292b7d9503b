#include "sys/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace sys {
namespace {

/// A guess at how many names a directory holds, from its size, so that a
/// listing of thousands grows once or twice, not a dozen times: ext4 takes
/// some 32 bytes for a short name. Capped, as a directory that once held
/// many names keeps its size.
std::size_t expected_names(DIR* handle) {
    struct stat info {};
    if (::fstat(::dirfd(handle), &info) != 0 || info.st_size <= 0) return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(info.st_size) / 32, std::size_t{1} << 16);
}

/// Reads a DIR stream to its end and closes it.
Listing read_all(DIR* handle) {
    Listing listing;
    const std::size_t expected = expected_names(handle);
    listing.names.reserve(expected);
    listing.regular.reserve(expected);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(handle);
        if (entry == nullptr) {
            if (errno != 0) listing.error = Error::from_os(errno);
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        // Made once, in place: a directory of 20,000 logs made 40,000 strings.
        listing.names.emplace_back(name);
        listing.regular.push_back(entry->d_type == DT_REG);
    }
    ::closedir(handle);
    return listing;
}

}  // namespace

Result<Listing> list_directory(const Path& path) {
    DIR* handle = ::opendir(path.c_str());
    if (handle == nullptr) return Error::from_os(errno);
    return read_all(handle);
}

Result<Listing> list_directory(const Fd& directory) {
    // fdopendir takes the descriptor over: give it a copy of its own.
    const int copy = ::fcntl(directory.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return Error::from_os(errno);
    DIR* handle = ::fdopendir(copy);
    if (handle == nullptr) {
        const int error = errno;
        ::close(copy);
        return Error::from_os(error);
    }
    ::rewinddir(handle);  // the copy shares its position with `directory`
    return read_all(handle);
}

Result<Fd> open_directory(const Path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Error::from_os(errno);
    return Fd(fd);
}

}  // namespace sys
