/*
 * Runs one exchange with the service's URL within a budget and turns a failure into the check's
 * error, while the cause goes to the log.
 */
#include "diagnostic/ping/ping_diagnostic.h"

#include "diagnostic/logging.h"

namespace diagnostic {

DiagnosticResult PingDiagnostic::run() const {
    DiagnosticResult result(label_);
    const auto failure = exchange_(url_, budget_);
    if (!failure) return result;
    result.error = "Failed to ping kestrow-service " + url_;
    const auto log = logger_for("kestrow_diagnostics::diagnostic::ping");
    // One form is logged, not both: the sentence at trace level, otherwise the one-line form.
    if (log->should_log(spdlog::level::trace))
        log->trace(failure->sentence());
    else
        log->debug(failure->one_line());
    return result;
}

}  // namespace diagnostic
