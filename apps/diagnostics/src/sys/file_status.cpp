#include "sys/file_status.h"

#include <cerrno>

namespace sys {

FileStatus file_status(const Path& path) {
    FileStatus status;
    if (::stat(path.c_str(), &status.info) != 0) status.error = errno;
    return status;
}

}  // namespace sys
