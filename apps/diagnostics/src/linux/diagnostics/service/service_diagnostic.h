#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostic/diagnostic.h"
#include "sys/child_process.h"

namespace diagnostic {

/// Passes when systemd's user manager reports the unit loaded and active.
class ServiceDiagnostic : public Diagnostic {
public:
    /// Runs a program found through PATH, handing its output on in pieces.
    using ChildRunner =
        std::function<sys::Result<int>(const std::vector<std::string>&, const std::function<void(std::string_view)>&)>;

    ServiceDiagnostic(std::string unit, ChildRunner run_child)
        : unit_(std::move(unit)), label_("Checking service \"" + unit_ + "\""), run_child_(std::move(run_child)) {}

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

private:
    std::string unit_;
    std::string label_;
    ChildRunner run_child_;
};

}  // namespace diagnostic
