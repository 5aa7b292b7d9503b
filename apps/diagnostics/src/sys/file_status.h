#pragma once
#include <sys/stat.h>

#include "sys/path.h"

namespace sys {

/// The status of a path with symbolic links followed, or the errno of the failure.
struct FileStatus {
    int error = 0;  // 0 when `info` is valid
    struct stat info {};

    bool ok() const { return error == 0; }
    bool is_regular() const { return ok() && S_ISREG(info.st_mode); }
};

/// stat(2): follows symbolic links.
FileStatus file_status(const Path& path);

}  // namespace sys
