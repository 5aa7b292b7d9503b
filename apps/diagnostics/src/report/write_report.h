#pragma once
#include <optional>
#include <string>
#include <vector>

#include "checks/diagnostic_result.h"
#include "sys/file_rights.h"

namespace diagnostic {

class Console;

/// The line for the terminal should a signal end the run before the report
/// is saved: that no new report was written, whether an earlier one is
/// still in Documents and from when (its modification time, local time
/// where the zone may be read safely), and to run it again. It reads
/// user-dirs.dirs and looks at the report: call it with the user's rights.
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
/// settings files, then the tool's own system.txt, journal.txt and
/// summary.json, printing one message per step on the console. When the
/// archive file cannot be created, "Can't create report" and its path are
/// on standard error, and the run must end at once with a failure status.
/// When root runs this for another account (`user`), every file step on
/// the user's side (user-dirs.dirs, Documents and the report's own file, the
/// logs, the settings files) is made with that account's rights, so the
/// report holds nothing the user could not read and every file it leaves
/// is theirs; the facts about the system are gathered with the tool's own.
/// Should those rights be refused, it throws: the run cannot go on.
[[nodiscard]] ReportOutcome write_report(const std::vector<DiagnosticResult>& results, Console& console,
                                         const std::optional<sys::Account>& user = std::nullopt);

}  // namespace diagnostic
