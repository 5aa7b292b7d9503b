#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/diagnostic.h"

namespace diagnostic {

/// Passes when at least one process bears exactly this kernel command name.
class ProcessDiagnostic : public Diagnostic {
public:
    /// A fresh snapshot of the command names of all processes.
    using ProcessNames = std::function<std::vector<std::string>()>;

    ProcessDiagnostic(std::string process, ProcessNames process_names)
        : process_(std::move(process)), label_("Checking process: " + process_), process_names_(std::move(process_names)) {}

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

private:
    std::string process_;
    std::string label_;
    ProcessNames process_names_;
};

}  // namespace diagnostic
