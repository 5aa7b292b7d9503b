#include "linux/diagnostics/service/service_diagnostic.h"

#include "linux/diagnostics/service/service_answer.h"
#include "sys/child_process.h"

namespace diagnostic {

DiagnosticResult ServiceDiagnostic::run() const {
    DiagnosticResult result(label_);
    ServiceOutputScan output;
    const auto run = run_child_({"systemctl", "--user", "show", "-pLoadState", "-pActiveState", "-pSubState", "-pResult", unit_},
                                    [&](std::string_view piece) { output.feed(piece); });
    result.error = judge_service_answer(unit_, run, output);
    result.hint = service_hint(unit_, run, output);
    return result;
}

}  // namespace diagnostic
