#include "sys/os_error.h"

#include "sys/result.h"

#include <string.h>

namespace sys {

std::string os_error_description(int error_number) {
    char buffer[256];
    // GNU strerror_r: returns a pointer that may or may not be the buffer.
    return strerror_r(error_number, buffer, sizeof buffer);
}

std::string os_error_text(int error_number) {
    return os_error_description(error_number) + " (os error " + std::to_string(error_number) + ")";
}

Error Error::from_os(int error_number) { return Error{os_error_text(error_number), error_number}; }

}  // namespace sys
