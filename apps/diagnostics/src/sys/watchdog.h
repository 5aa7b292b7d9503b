#pragma once
#include <chrono>
#include <string>

namespace sys {

/// Starts, once, a thread that watches the run move: when the step under
/// way has made no progress for longer than it may, the thread ends the run
/// as the exit signal SIGALRM ends it (see end_by_signal), with one line on
/// standard error that says which step it was. The first step is `where`,
/// with `allowance`. Time the process stands stopped (SIGSTOP, Ctrl-Z) is
/// no lack of progress: being continued starts the allowance again. For
/// that the thread alone takes SIGCONT, and the calling thread, with any it
/// starts later, blocks it from here on. Without a thread (a process limit)
/// nothing watches. Call after install_exit_signal_handlers.
void start_watchdog(const std::string& where, std::chrono::seconds allowance);

/// Stops the watching thread and waits for it to end: the run ends its own
/// way from here on. Nothing when none was started.
void stop_watchdog() noexcept;

/// A new step: what the run is doing (plain ASCII, for the line: "while
/// <where>") and how long it may go without progress; a zero allowance
/// watches nothing. Counts as progress.
void watch_step(const std::string& where, std::chrono::seconds allowance);

/// The step under way has moved on (a block read, a file begun).
void note_progress() noexcept;

/// The line that ends a run stuck for `allowance` while `where`.
std::string stuck_line(const std::string& where, std::chrono::seconds allowance);

}  // namespace sys
