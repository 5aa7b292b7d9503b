#pragma once
#include <string>

#include "diagnostic/diagnostic.h"

namespace diagnostic {

/// Passes when systemd's user manager reports the unit loaded and active.
class ServiceDiagnostic : public Diagnostic {
public:
    explicit ServiceDiagnostic(std::string unit)
        : unit_(std::move(unit)), label_("Checking service \"" + unit_ + "\"") {}

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

private:
    std::string unit_;
    std::string label_;
};

}  // namespace diagnostic
