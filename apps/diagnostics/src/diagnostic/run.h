#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "diagnostic/check_list.h"

namespace diagnostic {

class Console;

/// Runs every check in order, writing each check line to the console's
/// standard output as the check ends (and a failed check's hint to the
/// person at the terminal), and gives back the results in run order.
std::vector<DiagnosticResult> run_checks(const CheckList& checks, Console& console);

/// "3 of 10 checks failed: process, service, ping." or "All 10 checks passed."
std::string failed_checks_summary(const CheckList& checks, const std::vector<DiagnosticResult>& results);

}  // namespace diagnostic
