#pragma once
#include <string_view>

#include "checks/diagnostic_result.h"

namespace diagnostic {

/// One check of the installation. Built once with all its data; running it
/// never changes it, and every fault it meets ends up in the result's error.
class Diagnostic {
public:
    virtual ~Diagnostic() = default;

    /// The check's label, owned by the check and the same on every call.
    virtual std::string_view name() const = 0;

    /// Performs the check and returns a fresh result.
    virtual DiagnosticResult run() const = 0;
};

}  // namespace diagnostic
