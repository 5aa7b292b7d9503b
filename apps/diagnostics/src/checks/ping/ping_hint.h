#pragma once
#include <string>

#include "checks/diagnostic_result.h"
#include "checks/ping/ping_error.h"

namespace diagnostic {

/// What the person at the terminal can do when the ping failed: the cause
/// in words and the next step, and a word on a proxy that the environment
/// puts between this program and the service. Safe text.
std::string ping_hint(const PingError& failure);

/// What the failure tells advice: nothing listened, or something answered
/// with a fault (through no proxy).
Finding ping_finding(const PingError& failure);

}  // namespace diagnostic
