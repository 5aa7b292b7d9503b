#include "diagnostic/run.h"

#include "diagnostic/status.h"

namespace diagnostic {

std::vector<DiagnosticResult> run_checks(const CheckList& checks, std::FILE* out) {
    std::vector<DiagnosticResult> results;
    results.reserve(checks.size());
    Status& status = Status::line();
    for (const auto& [check, waiting_for] : checks) {
        const auto label = check->name();
        // Line-buffered: the label shows together with its result.
        status.write(out, std::string(label) + " ... ");
        status.begin(waiting_for);
        DiagnosticResult result = check->run();
        status.end();
        status.write(out, text_form(result));
        if (!result.passed()) status.hint(result.hint);
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace diagnostic
