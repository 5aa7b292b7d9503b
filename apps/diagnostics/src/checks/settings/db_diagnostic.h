#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "checks/diagnostic.h"
#include "sys/file_rights.h"
#include "sys/path.h"

namespace diagnostic {

/// Passes when a JSON settings file has every member of its template, under
/// the same enclosing key and of the same kind. Values are not compared, and
/// the file may hold more than the template. The file is read with the
/// rights of `reader` when given (root running for a user), so what that
/// account may not read cannot be opened; else with the process's own.
class DbDiagnostic : public Diagnostic {
public:
    DbDiagnostic(std::string json_template, sys::Path path, std::optional<sys::Account> reader = std::nullopt);

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

private:
    sys::Path path_;
    std::string template_;
    std::string label_;
    std::optional<sys::Account> reader_;
};

}  // namespace diagnostic
