/*
 * Runs systemctl for one user unit through the injected runner and builds the check's result. The
 * scan fills while the runner works; error and hint are both drawn from it afterwards.
 */
#include "linux/diagnostics/service/service_diagnostic.h"

#include <string>
#include <vector>

#include "linux/diagnostics/service/service_answer.h"
#include "sys/child_process.h"

namespace diagnostic {

DiagnosticResult ServiceDiagnostic::run() const {
    DiagnosticResult result(label_);
    ServiceOutputScan output;
    std::vector<std::string> argv = {"systemctl", "--user", "show"};
    for (const auto property : ServiceOutputScan::kProperties) argv.push_back("-p" + std::string(property));
    argv.push_back(unit_);
    // The callback holds a reference to the local scan, so it must not be called after run()
    // returns.
    const auto run = run_child_(argv, [&](std::string_view piece) { output.feed(piece); });
    result.error = judge_service_answer(unit_, run, output);
    result.hint = service_hint(unit_, run, output);
    if (!result.error.empty()) result.finding = service_finding(run, output);
    return result;
}

}  // namespace diagnostic
