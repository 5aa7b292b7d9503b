#pragma once
#include <vector>

#include "diagnostic/diagnostic_result.h"

namespace diagnostic {

/// Packs the report into "kestrow-diagnostic.zip" in the Documents
/// directory: the summary of the results, the product's log files and its
/// settings files, printing one message per step.
void write_report(const std::vector<DiagnosticResult>& results);

}  // namespace diagnostic
