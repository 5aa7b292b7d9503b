#pragma once
#include <string>

#include "sys/child_process.h"

namespace diagnostic {

/// Turns what `systemctl --user show -pLoadState -pActiveState <unit>` left
/// behind into the check's error text (empty: loaded and active).
std::string judge_service_answer(const std::string& unit, const sys::CapturedRun& answer);

}  // namespace diagnostic
