#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/diagnostic.h"
#include "sys/child_process.h"

namespace diagnostic {

/// Passes when systemd's user manager reports the unit loaded and active.
class ServiceDiagnostic : public Diagnostic {
public:
    /// Runs a program found through PATH, handing its output on in pieces.
    using ChildRunner =
        std::function<sys::Result<int>(const std::vector<std::string>&, const std::function<void(std::string_view)>&)>;
    /// Runs a program found through PATH within a time limit, keeping at most so many bytes of its output.
    using BoundedRunner = sys::BoundedRunner;

    /// `run_child` runs the check's one systemctl; `ask_more`, only when it
    /// found the unit loaded but not active, the one that tells the hint
    /// more of the unit's state.
    ServiceDiagnostic(std::string unit, ChildRunner run_child, BoundedRunner ask_more)
        : unit_(std::move(unit)),
          label_("Checking service \"" + unit_ + "\""),
          run_child_(std::move(run_child)),
          ask_more_(std::move(ask_more)) {}

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

private:
    std::string unit_;
    std::string label_;
    ChildRunner run_child_;
    BoundedRunner ask_more_;
};

}  // namespace diagnostic
