#pragma once
#include <string>

namespace sys {

/// The text of an operating-system error as the tool shows it:
/// the system's description, then " (os error N)".
std::string os_error_text(int error_number);

}  // namespace sys
