#pragma once
#include <cstdio>
#include <vector>

#include "diagnostic/check_list.h"

namespace diagnostic {

class Console;

/// Runs every check in order, writing each check line to the console's
/// standard output as the check ends (and a failed check's hint to the
/// person at the terminal), and gives back the results in run order.
std::vector<DiagnosticResult> run_checks(const CheckList& checks, Console& console);

}  // namespace diagnostic
