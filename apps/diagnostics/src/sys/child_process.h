#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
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

/// What a child run within bounds came to.
struct BoundedRun {
    std::string output;          // its standard output, at most the bound
    std::optional<int> status;   // its wait status, when it ended by itself
    bool timed_out = false;      // killed at the time limit
    bool too_much = false;       // killed when its output passed the size bound
    std::optional<Error> error;  // it could not be started, or read
};

/// Runs `argv[0]` as run_child does, but keeps at most `max_output` bytes
/// of its standard output and gives it at most `limit`: a child that says
/// more, or takes longer, is killed (SIGKILL) and reaped. Standard error is
/// drained and discarded. Never waits beyond the limit, whatever the child
/// or a process it started does with the pipes.
BoundedRun run_child_bounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                             std::size_t max_output);

/// Whether a wait status is a normal exit with code 0.
bool exited_with_zero(int wait_status);

}  // namespace sys
