#include "diagnostic/run.h"

#include "diagnostic/console.h"

namespace diagnostic {

std::string failed_checks_summary(const CheckList& checks, const std::vector<DiagnosticResult>& results) {
    std::vector<std::string> failed;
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
    for (const auto& listed : checks) {
        const auto label = listed.check->name();
        // Line-buffered: the label shows together with its result.
        console.write(label_line(std::string(label)));
        console.begin(listed.waiting_for, listed.waiting_limit);
        DiagnosticResult result = listed.check->run();
        console.end();
        console.write(text_form(result));
        if (!result.passed()) console.hint(result.hint, topic_of(result.finding));
        results.push_back(std::move(result));
    }
    console.hint(not_installed_hint(results), Topic::NotInstalled);
    console.summary(failed_checks_summary(checks, results));
    return results;
}

}  // namespace diagnostic
