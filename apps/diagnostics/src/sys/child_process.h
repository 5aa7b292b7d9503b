#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.h"

namespace sys {

/// Runs `argv[0]`, looked up through PATH, with stdin on /dev/null, hands
/// each piece of its standard output to `on_output` as it arrives and
/// drains standard error (discarded) at the same time, so a child that
/// fills both pipes never blocks and nothing of its output is kept here.
/// Waits for the child to end, without a time-out. Gives its wait status
/// (as waitpid(2) reports it), or why it could not be started or read.
Result<int> run_child(const std::vector<std::string>& argv, const std::function<void(std::string_view)>& on_output);

/// Whether a wait status is a normal exit with code 0.
bool exited_with_zero(int wait_status);

}  // namespace sys
