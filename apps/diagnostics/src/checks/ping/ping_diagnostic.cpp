/*
 * Runs the exchange once and, when it fails, spreads the one PingError over the result's hint,
 * finding, cause, status and proxy, then logs it.
 */
#include "checks/ping/ping_diagnostic.h"

#include <memory>

#include "checks/ping/ping_cause.h"
#include "checks/ping/ping_hint.h"
#include "log/logging.h"

namespace diagnostic {

DiagnosticResult PingDiagnostic::run() const {
    DiagnosticResult result(label_);
    const auto answered = exchange_(url_, budget_);
    if (answered) return result;
    const PingError& failure = answered.error();
    result.error = "Failed to ping kestrow-service " + url_;
    result.hint = ping_hint(failure);
    result.finding = ping_finding(failure);
    auto cause = ping_cause(failure, [](const char* name) { return sys::env_var(name); });
    result.cause = std::move(cause.code);
    result.status = cause.status;
    result.proxy = std::move(cause.proxy);
    const auto log = logger_for("kestrow_diagnostics::diagnostic::ping");
    // One record per failure: the full sentence when trace is on, else the single line at debug,
    // which the logger drops at higher levels.
    if (log->should_log(spdlog::level::trace))
        log->trace(failure.sentence());
    else
        log->debug(failure.one_line());
    return result;
}

}  // namespace diagnostic
