#pragma once
#include <optional>
#include <string>

#include "checks/ping/ping_error.h"
#include "sys/env.h"

namespace diagnostic {

/// A failed ping as support's scripts read it.
struct PingCause {
    std::string code;             // "refused", "timeout", "http-status", "proxy", ...
    std::optional<long> status;   // the HTTP status that came, if one did
    std::string proxy;            // the proxy's host:port when the ping went through one
};

/// The short stable code of `failure`: through a proxy "proxy" (with its
/// address, never its credentials), else "refused", "timeout",
/// "http-status", "bad-answer", "redirect", "bad-url" or "exchange-failed".
PingCause ping_cause(const PingError& failure, const sys::EnvLookup& env);

}  // namespace diagnostic
