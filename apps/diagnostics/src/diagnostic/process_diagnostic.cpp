/*
 * Counts the process names equal to the wanted one and reports an error only at zero, so
 * duplicates still pass.
 */
#include "diagnostic/process_diagnostic.h"

#include <algorithm>

namespace diagnostic {

DiagnosticResult ProcessDiagnostic::run() const {
    DiagnosticResult result(label_);
    const auto names = process_names_();
    const auto running = std::count(names.begin(), names.end(), process_);
    if (running == 0) result.error = "Process " + process_ + " not running";
    return result;
}

}  // namespace diagnostic
