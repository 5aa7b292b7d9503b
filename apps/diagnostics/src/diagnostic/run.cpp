#include "diagnostic/run.h"

#include "diagnostic/console.h"

namespace diagnostic {

std::vector<DiagnosticResult> run_checks(const CheckList& checks, Console& console) {
    std::vector<DiagnosticResult> results;
    results.reserve(checks.size());
    for (const auto& [check, waiting_for] : checks) {
        const auto label = check->name();
        // Line-buffered: the label shows together with its result.
        console.write(label_line(std::string(label)));
        console.begin(waiting_for);
        DiagnosticResult result = check->run();
        console.end();
        console.write(text_form(result));
        if (!result.passed()) console.hint(result.hint);
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace diagnostic
