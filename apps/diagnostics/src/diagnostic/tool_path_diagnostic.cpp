/*
 * Labels the running program with its own path, or N/A when none is found.
 */
#include "diagnostic/tool_path_diagnostic.h"

#include "sys/current_exe.h"
#include "sys/utf8.h"

namespace diagnostic {

std::string ToolPathDiagnostic::running_program_label() {
    const auto exe = sys::current_exe();
    return exe ? sys::display_text(*exe) : std::string("N/A");
}

}  // namespace diagnostic
