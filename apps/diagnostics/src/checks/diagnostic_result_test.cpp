/*
 * Pins the exact text of passed and failed results, and the label and empty-named result of the
 * tool path check.
 */
#include "checks/diagnostic_result.h"

#include <gtest/gtest.h>

#include "checks/own_path/tool_path_diagnostic.h"

namespace diagnostic {
namespace {

TEST(TextForm, PassedAndFailedResults) {
    struct Case {
        const char* error;
        const char* text;
    } cases[] = {
        {"", "OK\n"},
        {"E", "FAIL\n Reason: E\n"},
        {"first\n Found problems:\n  x", "FAIL\n Reason: first\n Found problems:\n  x\n"},
        {"   ", "FAIL\n Reason:    \n"},  // blanks are still a failure
    };
    // The label is passed to check_line separately from the result, whose own name the text does
    // not use.
    for (const auto& c : cases) {
        DiagnosticResult result("X");
        result.error = c.error;
        EXPECT_EQ(text_form(result), c.text);
        EXPECT_EQ(check_line("X", result), std::string("X ... ") + c.text);
    }
}

// Running twice shows that a run leaves no trace in the next result; the path appears in the label
// only.
TEST(ToolPathDiagnostic, AlwaysPassesWithAnEmptyName) {
    const ToolPathDiagnostic check(sys::Path("/opt/kestrow/kestrow-diagnostics"));
    EXPECT_EQ(check.name(), "/opt/kestrow/kestrow-diagnostics");
    const auto first = check.run();
    const auto second = check.run();
    EXPECT_EQ(first.name, "");
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(second.name, first.name);
    EXPECT_EQ(second.error, first.error);
}

// An invalid byte becomes U+FFFD in the label, and a failed lookup becomes "N/A".
TEST(ToolPathDiagnostic, LabelIsTheRunningProgram) {
    EXPECT_EQ(ToolPathDiagnostic(sys::Path("/opt/k\xFF/kestrow-diagnostics")).name(), "/opt/k\xEF\xBF\xBD/kestrow-diagnostics");
    EXPECT_EQ(ToolPathDiagnostic(sys::Error{"gone"}).name(), "N/A");
}

}  // namespace
}  // namespace diagnostic
