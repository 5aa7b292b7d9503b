#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

/// How a finished child ended.
struct ChildRun {
    bool started = false;  // false: it could not be started or its output not collected
    int wait_status = 0;   // as waitpid(2) reports it; valid when `started`

    bool exited_with_zero() const;
};

/// Runs `argv[0]`, looked up through PATH, with stdin on /dev/null, hands
/// each piece of its standard output to `on_output` as it arrives and
/// drains standard error (discarded) at the same time, so a child that
/// fills both pipes never blocks and nothing of its output is kept here.
/// Waits for the child to end, without a time-out.
ChildRun run_child(const std::vector<std::string>& argv, const std::function<void(std::string_view)>& on_output);

/// What a finished child left behind, its standard output kept whole.
struct CapturedRun : ChildRun {
    std::string output;
};

/// run_child, keeping the whole standard output.
CapturedRun run_captured(const std::vector<std::string>& argv);

}  // namespace sys
