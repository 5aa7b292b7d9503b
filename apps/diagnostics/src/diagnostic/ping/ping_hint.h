#pragma once
#include <string>

#include "diagnostic/ping/ping_error.h"

namespace diagnostic {

/// What the person at the terminal can do when the ping failed: the cause
/// in words and the next step, and a word on a proxy that the environment
/// puts between this program and the service. Safe text.
std::string ping_hint(const PingError& failure);

}  // namespace diagnostic
