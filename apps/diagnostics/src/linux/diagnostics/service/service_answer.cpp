#include "linux/diagnostics/service/service_answer.h"

#include "sys/utf8.h"

namespace diagnostic {

std::string judge_service_answer(const std::string& unit, const sys::CapturedRun& answer) {
    const std::string not_installed = "Service \"" + unit + "\" is not installed";
    if (!answer.started) return "Failed to load service info";
    // A signal death or a non-zero exit (no user manager, say) means no unit.
    if (!answer.exited_with_zero()) return not_installed;
    if (!sys::is_valid_utf8(answer.output)) return "Failed to load service file";
    if (answer.output.find("LoadState=loaded") == std::string::npos) return not_installed;
    if (answer.output.find("ActiveState=active") == std::string::npos)
        return "Service \"" + unit + "\" is not running";
    return std::string();
}

}  // namespace diagnostic
