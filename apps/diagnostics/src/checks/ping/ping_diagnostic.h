#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "checks/diagnostic.h"
#include "checks/ping/ping_error.h"
#include "sys/result.h"

namespace diagnostic {

/// Passes when the product service answers its HTTP endpoint with a status
/// outside 400 to 599. The error text says only that it failed: why goes to
/// the log, and to the result's hint, finding and cause.
class PingDiagnostic : public Diagnostic {
public:
    /// One GET of the address within the budget: success, or why it failed.
    using HttpExchange = std::function<sys::Result<void, PingError>(const std::string&, std::chrono::milliseconds)>;

    PingDiagnostic(std::string url, std::string label, HttpExchange exchange,
                   std::chrono::milliseconds budget = std::chrono::seconds(30))
        : url_(std::move(url)), label_(std::move(label)), exchange_(std::move(exchange)), budget_(budget) {}

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

private:
    std::string url_;
    std::string label_;
    HttpExchange exchange_;
    std::chrono::milliseconds budget_;
};

}  // namespace diagnostic
