#pragma once
#include <cstdio>
#include <vector>

#include "diagnostic/check_list.h"

namespace diagnostic {

/// Runs every check in order, writing each check line to `out` as the check
/// ends, and gives back the results in run order.
std::vector<DiagnosticResult> run_checks(const CheckList& checks, std::FILE* out);

}  // namespace diagnostic
