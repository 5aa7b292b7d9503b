/*
 * Runs the checks one after another and sums up their results in one sentence. run_checks adds one
 * result per check in list order, and failed_checks_summary relies on that order: result i belongs
 * to check i, which supplies the short name.
 */
#include "diagnostic/run.h"

#include "diagnostic/console.h"
#include "sys/watchdog.h"

namespace diagnostic {
namespace {

// The longest wait of a check is the ping's 30 s; one that goes well past
// it is stuck.
constexpr std::chrono::seconds kCheckAllowance{45};

}  // namespace

std::string failed_checks_summary(const CheckList& checks, const std::vector<DiagnosticResult>& results) {
    std::vector<std::string> failed;
    // Bounded by both sizes, so a shorter result list is never read past its end.
    for (std::size_t i = 0; i < checks.size() && i < results.size(); ++i)
        if (!results[i].passed()) failed.push_back(checks[i].short_name);
    if (failed.empty()) return "All " + std::to_string(checks.size()) + " checks passed.";
    std::string text = std::to_string(failed.size()) + " of " + std::to_string(checks.size()) + " checks failed: ";
    for (std::size_t i = 0; i < failed.size(); ++i) text += (i == 0 ? "" : ", ") + failed[i];
    return text + ".";
}

std::vector<DiagnosticResult> run_checks(const CheckList& checks, Console& console) {
    std::vector<DiagnosticResult> results;
    results.reserve(checks.size());
    for (const auto& [check, waiting_for, short_name] : checks) {
        const auto label = check->name();
        // Line-buffered: the label shows together with its result.
        console.write(label_line(std::string(label)));
        // Set anew before each check, so the 45 seconds are given per check, not for the whole
        // run.
        sys::watch_step("running the " + short_name + " check", kCheckAllowance);
        console.begin(waiting_for);
        DiagnosticResult result = check->run();
        console.end();
        console.write(text_form(result));
        if (!result.passed()) console.hint(result.hint);
        // The move comes last because the text and the hint are read from result first.
        results.push_back(std::move(result));
    }
    console.summary(failed_checks_summary(checks, results));
    return results;
}

}  // namespace diagnostic
