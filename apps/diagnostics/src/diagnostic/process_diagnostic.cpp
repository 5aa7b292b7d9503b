#include "diagnostic/process_diagnostic.h"

#include <algorithm>

#include "diagnostic/process_table.h"

namespace diagnostic {

DiagnosticResult ProcessDiagnostic::run() const {
    DiagnosticResult result(label_);
    const auto names = process_names();
    const auto running = std::count(names.begin(), names.end(), process_);
    if (running == 0) result.error = "Process " + process_ + " not running";
    return result;
}

}  // namespace diagnostic
