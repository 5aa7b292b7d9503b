#pragma once
#include <sys/stat.h>

#include <string>

#include "sys/fd.h"
#include "sys/path.h"
#include "sys/result.h"

namespace sys {

/// stat(2): the status of a path with symbolic links followed.
Result<struct stat> file_status(const Path& path);

/// fstatat(2): the status of `name` within an open directory, links followed.
Result<struct stat> file_status_at(const Fd& directory, const std::string& name);

/// fstat(2): the status of an open descriptor.
Result<struct stat> descriptor_status(const Fd& fd);

/// Whether two statuses are of one file: the same device and inode.
inline bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

/// Whether two paths lead to one file; false when either cannot be looked at.
bool same_file(const Path& a, const Path& b);

/// Whether a status is that of a regular file.
inline bool is_regular(const struct stat& info) { return S_ISREG(info.st_mode); }

}  // namespace sys
