#pragma once
#include <string>

namespace sys {

/// The text of an operating-system error as the tool shows it:
/// the system's description, then " (os error N)".
std::string os_error_text(int error_number);

/// The system's description alone: "No such file or directory".
std::string os_error_description(int error_number);

}  // namespace sys
