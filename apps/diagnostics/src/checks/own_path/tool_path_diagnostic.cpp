/*
 * Fixes the label at construction, turning a failed path lookup into "N/A".
 */
#include "checks/own_path/tool_path_diagnostic.h"

#include "sys/utf8.h"

namespace diagnostic {

ToolPathDiagnostic::ToolPathDiagnostic(const sys::Result<sys::Path>& program)
    : label_(program ? sys::display_text(*program) : std::string("N/A")) {}

}  // namespace diagnostic
