#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.h"
#include "sys/text.h"

namespace sys {

/// Runs `argv[0]`, looked up through PATH, with stdin on /dev/null, in a
/// process group of its own that the exit-signal handler kills should the
/// program end meanwhile. Hands each piece of its standard output to
/// `on_output` as it arrives and drains standard error (discarded) at the
/// same time, so a child that fills both pipes never blocks and nothing of
/// its output is kept here. Waits for the child to end, without a
/// time-out; once it has, what is left of its group is killed, and a
/// process it started that keeps the pipes open holds the run a moment
/// only. Gives its wait status (as waitpid(2) reports it), or why it could
/// not be started or read.
Result<int> run_child(const std::vector<std::string>& argv, const TextSink& on_output);

/// What a child run within bounds came to.
struct BoundedRun {
    std::string output;          // its standard output, at most the bound (run_child_bounded only)
    std::optional<int> status;   // its wait status, when it ended by itself
    bool timed_out = false;      // killed at the time limit
    bool too_much = false;       // killed when its output passed the size bound
    bool output_held = false;    // it ended, but something it started kept its output open (killed)
    std::optional<Error> error;  // it could not be started, or read

    /// Whether it ended by itself within its bounds with exit status 0,
    /// whether or not something it started kept its output open.
    bool succeeded() const;

    /// Why its answer cannot be used, for a person: "systemctl --version
    /// ended with exit status 1", "journalctl did not finish within 5 s",
    /// or "... ended, but something it started kept its output open";
    /// none when it can. A held output is named even after an exit status
    /// of 0 (its answer is whole, but it left something running), so this
    /// is not the negation of `succeeded`. `command` names the child,
    /// `limit` is the time it was given.
    std::optional<std::string> failure(std::string_view command, std::chrono::milliseconds limit) const;
};

/// Runs a child within a time limit, keeping at most so many bytes of its
/// output: run_child_bounded, or what a test hands in instead.
using BoundedRunner =
    std::function<BoundedRun(const std::vector<std::string>&, std::chrono::milliseconds, std::size_t)>;

/// Runs a child within a time limit, handing at most so many bytes of its
/// output to the sink as they come: run_child_streamed, or a test's own.
using StreamedRunner =
    std::function<BoundedRun(const std::vector<std::string>&, std::chrono::milliseconds, std::size_t, const TextSink&)>;

/// Runs `argv[0]` as run_child does, but keeps at most `max_output` bytes
/// of its standard output and gives it at most `limit`: a child that says
/// more, or takes longer, is killed (SIGKILL) with its whole process group
/// and reaped. Standard error is drained and discarded. Never waits beyond
/// the limit, whatever the child or a process it started does with the
/// pipes, and not even that long for a child that has ended while
/// something it started holds them (`output_held`).
BoundedRun run_child_bounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                             std::size_t max_output);

/// run_child_bounded, but the output (at most `max_output` bytes) goes to
/// `on_output` piece by piece as it arrives instead of into `output`.
BoundedRun run_child_streamed(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                              std::size_t max_output, const TextSink& on_output);

/// Whether a wait status is a normal exit with code 0.
bool exited_with_zero(int wait_status);

}  // namespace sys
