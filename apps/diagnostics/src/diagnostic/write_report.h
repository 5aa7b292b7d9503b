#pragma once
#include <string>
#include <vector>

#include "diagnostic/diagnostic_result.h"

namespace diagnostic {

class Console;

/// Packs the report into "kestrow-diagnostic.zip" in the Documents
/// directory: the summary of the results, the product's log files and its
/// settings files, printing one message per step on the console. False
/// when the archive file cannot be created: "Can't create report" and its
/// path are then on standard error, and the run must end at once with a
/// failure status.
/// The line for the terminal should a signal end the run before the report
/// is saved: that no new report was written, and whether an earlier one is
/// still in Documents, and from when (its modification time, UTC).
std::string stop_line();

[[nodiscard]] bool write_report(const std::vector<DiagnosticResult>& results, Console& console);

}  // namespace diagnostic
