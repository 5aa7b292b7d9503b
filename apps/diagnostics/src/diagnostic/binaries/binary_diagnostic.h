#pragma once
#include <functional>
#include <string>

#include "diagnostic/diagnostic.h"
#include "sys/path.h"
#include "sys/result.h"

namespace diagnostic {

/// Passes when a product program file lies beside the running diagnostics
/// program. Any kind of entry counts; nothing is opened or run.
class BinaryDiagnostic : public Diagnostic {
public:
    /// The running program's path; none when it cannot be known.
    using ProgramPath = std::function<sys::Result<sys::Path>()>;

    BinaryDiagnostic(std::string binary, ProgramPath program_path)
        : label_("Checking binary " + binary), binary_(std::move(binary)), program_path_(std::move(program_path)) {}

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

private:
    std::string label_;
    std::string binary_;
    ProgramPath program_path_;
};

}  // namespace diagnostic
