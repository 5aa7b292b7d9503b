#pragma once
#include <optional>
#include <string>

namespace diagnostic {

/// Why a ping failed, kept apart from how it is told.
struct PingError {
    enum class Kind { Builder, Request, Redirect, Status };

    Kind kind = Kind::Request;
    std::string url;                 // the address concerned, credentials removed
    std::optional<std::string> cause;
    long status = 0;                 // for Kind::Status
    int code = 0;                    // libcurl's CURLcode for Kind::Request, 0 when none
    std::optional<bool> proxied = std::nullopt;  // whether the last exchange went through a proxy, as
                                                 // libcurl says it; none where it cannot say (before 8.7)

    /// "<phrase> for url (<url>): <cause>", as the debug record shows it.
    std::string one_line() const;

    /// The kind, the address and the cause as a sentence, each part apart,
    /// as the trace record shows it.
    std::string sentence() const;
};

}  // namespace diagnostic
