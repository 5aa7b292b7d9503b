#pragma once
#include <signal.h>
#include <sys/types.h>

#include <string>

namespace sys {

/// A write to a pipe whose reader has gone then fails with EPIPE instead of
/// ending the program half-way through its work.
void ignore_sigpipe();

/// A write beyond the file-size limit (ulimit -f) then fails with EFBIG,
/// handled like a full disk, instead of killing the program.
void ignore_sigxfsz();

/// Every signal whose default action ends the process and that can be
/// caught, real-time ones included, but for SIGPIPE and SIGXFSZ, which the
/// program ignores, and the faults that only a bug raises (SIGSEGV, SIGBUS,
/// SIGFPE, SIGILL).
sigset_t exit_signal_set();

/// The exit signals and the faults: what a few system calls block while
/// the pending file and its published name may disagree. A fault raised
/// meanwhile still ends the process, by the default action.
sigset_t exit_and_fault_signal_set();

/// Installs, once, a handler for each exit signal that was not ignored when
/// the program started (those stay ignored). The handler kills a published
/// child group, erases the terminal line if one is visible, writes the line
/// of end_by_signal if there is one, removes the published pending file and
/// writes the stop line, then ends the process by the same signal, as if it
/// had never been caught. While it runs every exit signal is blocked, so a
/// burst of them cannot end the process half-way, and the first one decides
/// how it ends. The faults get a handler too, where no one else (a
/// sanitizer) has one: it does the same clean-up and lets the fault end the
/// process as it would have, core dump included.
void install_exit_signal_handlers();

/// The file that a handler removes: `name` within the open directory
/// `directory`. Publish and withdraw with the exit signals blocked.
void publish_pending_file(int directory, const std::string& name);
/// No file for a handler to remove any more: it was renamed or removed.
void withdraw_pending_file();

/// The process group of a child that runs now, which a handler kills
/// (SIGKILL) before anything else, so that no child outlives the program.
/// Published before the child can run unseen: with the exit signals blocked
/// on the thread that starts it, and inside a `StartingChild`. A few
/// children of different threads may run at once; false when no room is
/// left for another.
bool publish_child_group(pid_t group);
/// No such child group for a handler to kill any more: the child was reaped.
void withdraw_child_group(pid_t group);

/// While it lives, a child is being started and its group is not yet
/// published: a handler running meanwhile on another thread waits for it
/// (a moment, and at most two seconds) before it kills the published groups.
class StartingChild {
public:
    StartingChild();
    ~StartingChild();
    StartingChild(const StartingChild&) = delete;
    StartingChild& operator=(const StartingChild&) = delete;
};

/// The signal mask the program had when install_exit_signal_handlers ran,
/// which children should get back whichever thread starts them; null
/// before that.
const sigset_t* start_signal_mask();

/// The line a handler writes on standard error (after erasing the status
/// line) before the process ends by a signal; none when empty. Copied, so
/// the handler needs nothing but a write.
void set_stop_line(const std::string& line);

/// A stop line made ready ahead of a step after which the published one
/// would no longer be true: `publish` puts it in place by swapping one
/// pointer, which allocates nothing and cannot fail, so it may run inside
/// the step's own blocked signals, right after the step. Copied, as
/// set_stop_line copies; empty: no line. Publish on the thread that takes
/// the exit signals, as set_stop_line.
class ReadyStopLine {
public:
    ReadyStopLine() = default;
    explicit ReadyStopLine(const std::string& line);
    ReadyStopLine(ReadyStopLine&& other) noexcept : text_(other.text_), ready_(other.ready_) {
        other.text_ = nullptr;
        other.ready_ = false;
    }
    ReadyStopLine& operator=(ReadyStopLine&&) = delete;
    ReadyStopLine(const ReadyStopLine&) = delete;
    ~ReadyStopLine();
    /// The line in place of the published one; the second time, nothing.
    void publish() noexcept;

private:
    char* text_ = nullptr;
    bool ready_ = false;
};

/// Whether a status line stands on standard error, for a handler to erase.
void set_terminal_line_visible(bool visible);

/// Ends the process, from any thread, as the exit signal `signal_number`
/// ends it (installing the handler for it if it was ignored), with `line`
/// (copied) on standard error after the status line is erased and before
/// the stop line: for a run that can no longer end its own way.
void end_by_signal(int signal_number, const std::string& line);

}  // namespace sys
