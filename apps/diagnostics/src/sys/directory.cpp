#include "sys/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sys {
namespace {

/// Reads a DIR stream to its end and closes it.
Listing read_all(DIR* handle) {
    Listing listing;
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
