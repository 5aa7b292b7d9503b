#pragma once
#include <string>
#include <string_view>

#include "checks/diagnostic.h"
#include "sys/path.h"
#include "sys/result.h"

namespace diagnostic {

/// Shows where the diagnostics program itself lies; it always passes, and its
/// result carries an empty name.
class ToolPathDiagnostic : public Diagnostic {
public:
    /// Labelled with the running program's path as display text, or "N/A"
    /// when it cannot be known.
    explicit ToolPathDiagnostic(const sys::Result<sys::Path>& program);

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override { return DiagnosticResult(std::string()); }

private:
    std::string label_;
};

}  // namespace diagnostic
