#pragma once
#include <string>

#include "diagnostic/diagnostic.h"

namespace diagnostic {

/// Passes when at least one process bears exactly this kernel command name.
class ProcessDiagnostic : public Diagnostic {
public:
    explicit ProcessDiagnostic(std::string process)
        : process_(std::move(process)), label_("Checking process: " + process_) {}

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

private:
    std::string process_;
    std::string label_;
};

}  // namespace diagnostic
