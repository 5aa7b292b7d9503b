#pragma once
#include <string>
#include <string_view>

#include "diagnostic/diagnostic.h"
#include "sys/path.h"

namespace diagnostic {

/// Passes when a JSON settings file has every member of its template, under
/// the same enclosing key and of the same kind. Values are not compared, and
/// the file may hold more than the template.
class DbDiagnostic : public Diagnostic {
public:
    DbDiagnostic(std::string json_template, sys::Path path);

    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override;

private:
    sys::Path path_;
    std::string template_;
    std::string label_;
};

}  // namespace diagnostic
