/*
 * Pins the text printed for a check's result, and the behaviour of the tool path check. A result
 * passes exactly when its error is empty, and that error is printed as it stands, line breaks
 * included.
 */
#include "diagnostic/diagnostic_result.h"

#include <gtest/gtest.h>

#include "diagnostic/tool_path_diagnostic.h"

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
    for (const auto& c : cases) {
        DiagnosticResult result("X");
        result.error = c.error;
        EXPECT_EQ(text_form(result), c.text);
        // The full line is the label, " ... " and the text form, so a pass reads "X ... OK".
        EXPECT_EQ(check_line("X", result), std::string("X ... ") + c.text);
    }
}

TEST(ToolPathDiagnostic, AlwaysPassesWithAnEmptyName) {
    const ToolPathDiagnostic check("/opt/kestrow/kestrow-diagnostics");
    EXPECT_EQ(check.name(), "/opt/kestrow/kestrow-diagnostics");
    const auto first = check.run();
    const auto second = check.run();
    // The path appears only as the check's label; the result itself carries neither name nor
    // error.
    EXPECT_EQ(first.name, "");
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(second.name, first.name);
    EXPECT_EQ(second.error, first.error);
}

TEST(ToolPathDiagnostic, LabelIsTheRunningProgram) {
    // The test program itself is the running program here.
    const auto label = ToolPathDiagnostic::running_program_label();
    // An assertion that ends the test, since front() on an empty string is undefined.
    ASSERT_FALSE(label.empty());
    EXPECT_EQ(label.front(), '/');
    EXPECT_NE(label.find("diagnostic_test"), std::string::npos) << label;
}

}  // namespace
}  // namespace diagnostic
