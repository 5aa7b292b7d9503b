#pragma once
// Our own redirect loop, not libcurl's CURLOPT_FOLLOWLOCATION: libcurl would
// also follow a 300 (and others) with a Location, where only 301, 302, 303,
// 307 and 308 are redirects here, and would read each hop's body.
#include <chrono>
#include <string>

#include "checks/ping/ping_error.h"
#include "sys/result.h"

namespace diagnostic {

/// Sends one GET to `url` and waits for the head of the final answer,
/// following the redirect answers 301, 302, 303, 307 and 308 (a tenth one is
/// an error), all within `budget`. The body is never read. Succeeds when
/// the final status lies outside 400 to 599; otherwise gives why not.
sys::Result<void, PingError> http_ping(const std::string& url,
                                       std::chrono::milliseconds budget = std::chrono::seconds(30));

}  // namespace diagnostic
