#include "checks/service/service_diagnostic.h"

#include <array>
#include <string>
#include <vector>

#include "checks/service/service_answer.h"
#include "sys/child_process.h"

namespace diagnostic {

namespace {

// What the hint asks after a failed check: a short answer, soon.
constexpr std::chrono::milliseconds kMoreTimeLimit{5000};
constexpr std::size_t kMoreOutput = 4096;

}  // namespace

DiagnosticResult ServiceDiagnostic::run() const {
    DiagnosticResult result(label_);
    ServiceOutputScan output;
    // The check's invocation is fixed: these arguments and no others.
    std::vector<std::string> argv = {"systemctl", "--user", "show"};
    for (const auto property : ServiceOutputScan::kChecked) argv.push_back("-p" + std::string(property));
    argv.push_back(unit_);
    const auto run = run_child_(argv, [&](std::string_view piece) { output.feed(piece); });
    result.error = judge_service_answer(unit_, run, output);
    if (!result.error.empty()) result.cause = service_cause(run, output);
    // Why a loaded unit is not active (SubState, Result) is the hint's, and
    // asked apart, so the check's own child stays as it is.
    ServiceOutputScan more;
    if (!result.error.empty() && hint_needs_more(run, output)) {
        std::vector<std::string> more_argv = {"systemctl", "--user", "show"};
        for (const auto property : ServiceOutputScan::kMore) more_argv.push_back("-p" + std::string(property));
        more_argv.push_back(unit_);
        const auto answer = ask_more_(more_argv, kMoreTimeLimit, kMoreOutput);
        if (answer.succeeded()) more.feed(answer.output);
    }
    result.hint = service_hint(unit_, run, output, more);
    if (!result.error.empty()) result.finding = service_finding(run, output);
    return result;
}

}  // namespace diagnostic
