/*
 * Turns errno values into Error objects: a text with the number, the number itself, and a coarse
 * kind that callers can branch on without knowing errno.
 */
#include "sys/os_error.h"

#include "sys/result.h"

#include <string.h>

#include <cerrno>

namespace sys {

std::string os_error_description(int error_number) {
    char buffer[256];
    // GNU strerror_r: returns a pointer that may or may not be the buffer.
    return strerror_r(error_number, buffer, sizeof buffer);
}

std::string os_error_text(int error_number) {
    return os_error_description(error_number) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

ErrorKind kind_of(int error_number) {
    switch (error_number) {
        case ENOENT: return ErrorKind::NotFound;
        case ENOTDIR: return ErrorKind::NotADirectory;
        case EISDIR: return ErrorKind::IsADirectory;
        // A read-only file system counts as denied access, like missing rights.
        case EACCES:
        case EPERM:
        case EROFS: return ErrorKind::AccessDenied;
        case ENOSPC:
        case EDQUOT: return ErrorKind::NoSpace;
        case EFBIG: return ErrorKind::FileTooLarge;
        case ENOMEM: return ErrorKind::OutOfMemory;
        default: return ErrorKind::Other;
    }
}

}  // namespace

Error Error::from_os(int error_number) {
    return Error{os_error_text(error_number), error_number, kind_of(error_number)};
}

Error Error::out_of_memory() { return from_os(ENOMEM); }

// With no system error number, the text is all there is; otherwise the " (os error N)" ending is
// left off.
std::string Error::reason() const { return os_error != 0 ? os_error_description(os_error) : text; }

}  // namespace sys
