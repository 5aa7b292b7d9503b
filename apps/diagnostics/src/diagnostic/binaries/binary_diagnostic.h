#pragma once
#include <optional>
#include <string>

#include "diagnostic/diagnostic.h"
#include "sys/path.h"

namespace diagnostic {

/// Passes when a product program file lies beside the running diagnostics
/// program. Any kind of entry counts; nothing is opened or run.
class BinaryDiagnostic : public Diagnostic {
public:
    explicit BinaryDiagnostic(std::string binary)
        : label_("Checking binary " + binary), binary_(std::move(binary)) {}

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

    /// The check itself, given the running program's path (none: unknown).
    DiagnosticResult check_beside(const std::optional<sys::Path>& program) const;

private:
    std::string label_;
    std::string binary_;
};

/// The directory part of a path (without its last component), or none for
/// the root directory and the empty path.
std::optional<sys::Path> parent_directory(const sys::Path& path);

}  // namespace diagnostic
