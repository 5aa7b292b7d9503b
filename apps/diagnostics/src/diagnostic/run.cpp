#include "diagnostic/run.h"

namespace diagnostic {

std::vector<DiagnosticResult> run_checks(const CheckList& checks, std::FILE* out) {
    std::vector<DiagnosticResult> results;
    results.reserve(checks.size());
    for (const auto& check : checks) {
        const auto label = check->name();
        std::fwrite(label.data(), 1, label.size(), out);
        std::fputs(" ... ", out);
        DiagnosticResult result = check->run();
        const std::string text = text_form(result);
        std::fwrite(text.data(), 1, text.size(), out);
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace diagnostic
