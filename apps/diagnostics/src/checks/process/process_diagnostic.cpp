/*
 * Checks that a process with exactly the given name is running. Each run takes a new list of names
 * from the supplied function and counts equal entries; one or more passes, and none fills in the
 * error, finding, cause and hint together.
 */
#include "checks/process/process_diagnostic.h"

#include <algorithm>

#include "checks/hint_text.h"
#include "checks/product.h"

namespace diagnostic {

DiagnosticResult ProcessDiagnostic::run() const {
    DiagnosticResult result(label_);
    const auto names = process_names_();
    const auto running = std::count(names.begin(), names.end(), process_);
    if (running == 0) {
        result.error = "Process " + process_ + " not running";
        result.finding = Finding::ProcessMissing;
        result.cause = "not-running";
        result.hint = "Hint: no process named " + process_ + " runs on this machine. Start Kestrow, or its service (" +
                      whole(std::string("systemctl --user start ") + SERVICE_UNIT) +
                      "), and run this again; if it stops again, its logs in the report say why.";
    }
    return result;
}

}  // namespace diagnostic
