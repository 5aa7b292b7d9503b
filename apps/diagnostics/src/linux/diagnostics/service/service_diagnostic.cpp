#include "linux/diagnostics/service/service_diagnostic.h"

#include "linux/diagnostics/service/service_answer.h"
#include "sys/child_process.h"

namespace diagnostic {

DiagnosticResult ServiceDiagnostic::run() const {
    DiagnosticResult result(label_);
    const auto answer =
        sys::run_captured({"systemctl", "--user", "show", "-pLoadState", "-pActiveState", unit_});
    result.error = judge_service_answer(unit_, answer);
    return result;
}

}  // namespace diagnostic
