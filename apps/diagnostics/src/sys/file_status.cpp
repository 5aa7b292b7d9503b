/*
 * Wraps the stat calls so that a failure comes back as an Error made from errno.
 */
#include "sys/file_status.h"

#include <fcntl.h>

#include <cerrno>

namespace sys {

Result<struct stat> file_status(const Path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Error::from_os(errno);
    return info;
}

Result<struct stat> file_status_at(const Fd& directory, const std::string& name) {
    struct stat info {};
    // Flags of 0 follow a symbolic link; AT_SYMLINK_NOFOLLOW would describe the link itself.
    if (::fstatat(directory.get(), name.c_str(), &info, 0) != 0) return Error::from_os(errno);
    return info;
}

bool same_file(const Path& a, const Path& b) {
    const auto first = file_status(a), second = file_status(b);
    // Both results are tested before either is dereferenced. Two hard links to one inode count as
    // the same file.
    return first && second && same_file(*first, *second);
}

Result<struct stat> descriptor_status(const Fd& fd) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Error::from_os(errno);
    return info;
}

}  // namespace sys
