#pragma once
#include <optional>
#include <string>
#include <vector>

#include "diagnostic/diagnostic_result.h"
#include "sys/file_rights.h"

namespace diagnostic {

class Console;

/// Packs the report into "kestrow-diagnostic.zip" in the Documents
/// directory: the summary of the results, the product's log files and its
/// settings files, printing one message per step on the console. False
/// when the archive file cannot be created: "Can't create report" and its
/// path are then on standard error, and the run must end at once with a
/// failure status.
/// When root runs this for another account (`user`), every file step on
/// the user's side (user-dirs.dirs, Documents and the report's own file, the
/// logs, the settings files) is made with that account's rights, so the
/// report holds nothing the user could not read and every file it leaves
/// is theirs; the facts about the system are gathered with the tool's own.
/// Should those rights be refused, it throws: the run cannot go on.
[[nodiscard]] bool write_report(const std::vector<DiagnosticResult>& results, Console& console,
                                const std::optional<sys::Account>& user = std::nullopt);

/// The line for the terminal should a signal end the run before the report
/// is saved: that no new report was written, and whether an earlier one is
/// still in Documents, and from when (its modification time, UTC). It reads
/// user-dirs.dirs and looks at the report: call it with the user's rights.
std::string stop_line();

}  // namespace diagnostic
