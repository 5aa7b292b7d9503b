#include "sys/os_error.h"

#include <string.h>

namespace sys {

std::string os_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r: returns a pointer that may or may not be the buffer.
    const char* description = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace sys

#include "sys/result.h"

namespace sys {

Error Error::from_os(int error_number) { return Error{os_error_text(error_number), error_number}; }

}  // namespace sys
