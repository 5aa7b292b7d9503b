#pragma once
#include <string>
#include <vector>

#include "diagnostic/diagnostic_result.h"

namespace diagnostic {

class Console;

/// The line for the terminal should a signal end the run before the report
/// is saved: that no new report was written, whether an earlier one is
/// still in Documents and from when (its modification time, local time
/// where the zone may be read safely), and to run it again.
std::string stop_line();

/// How the report step ended: whether the run goes on, and the line that
/// ends the run on the terminal.
struct ReportOutcome {
    // False when the archive file could not be created: the run ends at
    // once with a failure status.
    bool go_on = true;
    // Where the report is and what it holds, or that none was written and
    // the one step that fixes it (safe text, marked as a hint is).
    std::string closing;
};

/// Packs the report into "kestrow-diagnostic.zip" in the Documents
/// directory: the summary of the results, the product's log files and its
/// settings files, printing one message per step on the console. When the
/// archive file cannot be created, "Can't create report" and its path are
/// on standard error, and the run must end at once with a failure status.
[[nodiscard]] ReportOutcome write_report(const std::vector<DiagnosticResult>& results, Console& console);

}  // namespace diagnostic
