/*
 * Builds the console and summary text of a check, with check_line putting label_line's prefix in
 * front of text_form's verdict.
 */
#include "checks/diagnostic_result.h"

namespace diagnostic {

std::string text_form(const DiagnosticResult& result) {
    if (result.passed()) return "OK\n";
    return "FAIL\n Reason: " + result.error + "\n";
}

std::string label_line(const std::string& label) { return label + " ... "; }

std::string check_line(const std::string& label, const DiagnosticResult& result) {
    return label_line(label) + text_form(result);
}

}  // namespace diagnostic
