#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/diagnostic.h"
#include "sys/path.h"
#include "sys/result.h"

namespace diagnostic {

/// Passes when a product program file lies beside the running diagnostics
/// program. Any kind of file counts, links followed (a dangling link does
/// not); nothing is opened or run.
class BinaryDiagnostic : public Diagnostic {
public:
    /// The running program's path; none when it cannot be known.
    using ProgramPath = std::function<sys::Result<sys::Path>()>;

    /// What the hint may say beyond this one program: all of the product's
    /// programs (whether some or all are missing), and the directory the
    /// tool was started from when that was a link elsewhere (argv[0]).
    struct Siblings {
        std::vector<std::string> programs;
        std::optional<sys::Path> started_from;
    };

    BinaryDiagnostic(std::string binary, ProgramPath program_path, Siblings siblings = {})
        : label_("Checking binary " + binary),
          binary_(std::move(binary)),
          program_path_(std::move(program_path)),
          siblings_(std::move(siblings)) {}

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

private:
    /// Why this program is missing from `directory`, beside `program`, and what to do.
    std::string missing_hint(const sys::Path& program, const sys::Path& directory) const;

    std::string label_;
    std::string binary_;
    ProgramPath program_path_;
    Siblings siblings_;
};

}  // namespace diagnostic
