#pragma once
#include <string>

#include "diagnostic/diagnostic.h"

namespace diagnostic {

/// Shows where the diagnostics program itself lies; it always passes, and its
/// result carries an empty name.
class ToolPathDiagnostic : public Diagnostic {
public:
    explicit ToolPathDiagnostic(std::string label) : label_(std::move(label)) {}

    /// The label for the running program: its path as display text, or "N/A".
    static std::string running_program_label();

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override { return DiagnosticResult(std::string()); }

private:
    std::string label_;
};

}  // namespace diagnostic
