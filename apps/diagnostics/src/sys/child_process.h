#pragma once
#include <string>
#include <vector>

namespace sys {

/// What a finished child left behind.
struct CapturedRun {
    bool started = false;   // false: it could not be started or its output not collected
    int wait_status = 0;    // as waitpid(2) reports it; valid when `started`
    std::string output;     // all of its standard output

    bool exited_with_zero() const;
};

/// Runs `argv[0]`, looked up through PATH, with stdin on /dev/null, captures
/// standard output whole and drains standard error (discarded) at the same
/// time, so a child that fills both pipes never blocks. Waits for the child
/// to end, without a time-out.
CapturedRun run_captured(const std::vector<std::string>& argv);

}  // namespace sys
