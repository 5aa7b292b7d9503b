#include "sys/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <variant>

#include "sys/fd.h"
#include "sys/locale_files.h"
#include "sys/signal_mask.h"
#include "sys/signals.h"

extern char** environ;

namespace sys {
namespace {

using Clock = std::chrono::steady_clock;

// How long the pipes may stay open once the child has ended before what
// holds them is killed, and again after that, for the kill to take.
constexpr std::chrono::milliseconds kPipeGrace{200};
// Where the kernel gives no pidfd, how often a wait looks whether the child has ended.
constexpr int kExitPollMillis = 10;

struct Pipe {
    Fd read_end, write_end;
};

/// A pipe whose ends close with `p`: 0, or the errno of the failure.
int make_pipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    p.read_end = Fd(fds[0]);
    p.write_end = Fd(fds[1]);
    return 0;
}

/// The child's wait status, or minus the errno of the failure.
int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -errno;
    }
    return status;
}

/// A started child, the leader of its own process group, published for the
/// exit-signal handler. Released, it kills what is left of the group and
/// reaps the child, on every way out, an exception included.
class ChildGroup {
public:
    explicit ChildGroup(pid_t pid)
        : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~ChildGroup() {
        if (!finished_) (void)finish();
    }
    ChildGroup(const ChildGroup&) = delete;
    ChildGroup& operator=(const ChildGroup&) = delete;

    /// A descriptor that polls readable once the child has ended; -1 where the kernel gives none.
    int pidfd() const { return pidfd_.get(); }

    /// Whether the child has ended, without reaping it: its pid, and with it
    /// the group's id, stays taken until `finish`, so the group's leftovers
    /// can be killed without a chance of meeting another group of that id.
    bool ended() const {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
        return info.si_pid == pid_;
    }

    /// Kills every process left in the group, the child too if it still runs.
    void kill_group() const { ::kill(-pid_, SIGKILL); }

    /// Kills what is left of the group, reaps the child and withdraws the
    /// published group: the child's wait status, or minus the errno of the
    /// failure. Once.
    int finish() {
        finished_ = true;
        kill_group();
        const int status = reap(pid_);
        withdraw_child_group(pid_);
        return status;
    }

private:
    pid_t pid_;
    Fd pidfd_;
    bool finished_ = false;
};

/// Starts `argv[0]` (looked up through PATH) in a process group of its own,
/// with stdin on /dev/null and its output on the write ends of `out` and
/// `err`, which are closed here once the child holds them; `child` then
/// holds it. The group is published before any exit signal can reach the
/// handler, so none finds the child running but unknown. The child gets the
/// default action for SIGPIPE back and the signal mask the program started
/// with (or, before that is known, the one found here): ignoring and
/// blocking are this program's affair, not the child's, and a thread of
/// its own may block everything. Its environment is this program's, less
/// a LOCPATH whose locale files the child's setlocale would wait on: this
/// program does not load them either. None, or why it could not be started.
std::optional<Error> spawn(const std::vector<std::string>& argv, Pipe& out, Pipe& err,
                           std::optional<ChildGroup>& child) {
    if (argv.empty()) return Error{"nothing to run"};
    if (const int error = make_pipe(out); error != 0) return Error::from_os(error);
    if (const int error = make_pipe(err); error != 0) return Error::from_os(error);
    const std::vector<char*> environment = child_environment(environ, kSystemLocaleAliases);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) return Error::from_os(rc);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), STDERR_FILENO);
    const BlockedSignals blocked(exit_signal_set());
    const StartingChild starting;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    const sigset_t* start_mask = start_signal_mask();
    posix_spawnattr_setsigmask(&attributes, start_mask != nullptr ? start_mask : &blocked.previous());
    posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, led by the child
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int spawn_error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawn_error != 0) return Error::from_os(spawn_error);
    // The child has its group by now: posix_spawn returns once it has
    // executed. An exit signal that came meanwhile waits, blocked, for this,
    // or, on another thread, for `starting` to end.
    child.emplace(pid);
    if (!publish_child_group(pid)) {
        (void)child->finish();  // killed and reaped: unpublished, a signal could not reach it
        child.reset();
        return Error{"too many children at once"};
    }
    // Our copies of the write ends must go, or the reads never see end of file.
    out.write_end.reset();
    err.write_end.reset();
    return std::nullopt;
}

/// How long a poll may wait: until `until` (none: for ever), but no more
/// than kExitPollMillis when it must look for the child's end itself.
int poll_millis(std::optional<Clock::time_point> until, bool looks_for_the_end) {
    int millis = -1;
    if (until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
        millis = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
    }
    if (looks_for_the_end) millis = millis < 0 ? kExitPollMillis : std::min(millis, kExitPollMillis);
    return millis;
}

/// Waits for the child to end, until `deadline` (none: for ever): whether it did.
bool wait_for_end(const ChildGroup& child, std::optional<Clock::time_point> deadline) {
    while (!child.ended()) {
        if (deadline && Clock::now() >= *deadline) return false;
        pollfd end{child.pidfd(), POLLIN, 0};
        (void)::poll(&end, 1, poll_millis(deadline, child.pidfd() < 0));
    }
    return true;
}

/// A span as a person reads it: "5 s", "2.5 s".
std::string seconds_text(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(span.count()) / 1000.0);
    return text;
}

/// What a run may take: until when, and how much output.
struct Bounds {
    std::optional<Clock::time_point> deadline;  // none: as long as the child takes
    std::size_t max_output = std::numeric_limits<std::size_t>::max();
};

/// Runs a child in its own process group within `bounds`, handing its
/// output on. Reads until both pipes end, the output passes its bound or
/// time runs out. Once the child has ended, the pipes get kPipeGrace to
/// end too; then the group's leftovers that hold them are killed and get
/// kPipeGrace more. The group is killed and the child reaped however it
/// goes.
BoundedRun run_in_group(const std::vector<std::string>& argv, const Bounds& bounds, const TextSink& on_output) {
    BoundedRun run;
    Pipe out, err;
    std::optional<ChildGroup> child;
    if (auto failed = spawn(argv, out, err, child)) {
        run.error = std::move(*failed);
        return run;
    }
    pollfd fds[3] = {{out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    int open_streams = 2;
    std::size_t said = 0;
    std::optional<Clock::time_point> ended_at;   // the child ended while the pipes were open
    std::optional<Clock::time_point> killed_at;  // what held them was killed
    char buffer[65536];
    while (open_streams > 0 && !run.too_much && !run.error) {
        if (!ended_at && child->ended()) ended_at = Clock::now();
        std::optional<Clock::time_point> until = bounds.deadline;
        if (ended_at) {
            const auto grace_ends = (killed_at ? *killed_at : *ended_at) + kPipeGrace;
            until = until ? std::min(*until, grace_ends) : grace_ends;
        }
        if (until && Clock::now() >= *until) {
            if (!ended_at) {
                run.timed_out = true;
                break;
            }
            if (killed_at) break;  // something outside the group holds them: give up on them
            run.output_held = true;
            child->kill_group();
            killed_at = Clock::now();
            continue;
        }
        // The pidfd wakes the poll when the child ends; once it has, it would wake it at once.
        fds[2].fd = ended_at ? -1 : child->pidfd();
        const int ready = ::poll(fds, 3, poll_millis(until, !ended_at && child->pidfd() < 0));
        if (ready < 0) {
            if (errno != EINTR) run.error = Error::from_os(errno);
            continue;
        }
        for (int i = 0; ready > 0 && i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0 && i == 0) {
                const std::size_t room = bounds.max_output - said;
                const std::size_t take = std::min(room, static_cast<std::size_t>(n));
                said += take;
                if (take > 0) on_output(std::string_view(buffer, take));
                if (static_cast<std::size_t>(n) > room) run.too_much = true;
            } else if (n == 0) {
                fds[i].fd = -1;  // poll ignores negative descriptors
                --open_streams;
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                run.error = Error::from_os(errno);
            }
        }
    }
    out.read_end.reset();
    err.read_end.reset();
    if (!run.timed_out && !run.too_much && !run.error && !ended_at && !wait_for_end(*child, bounds.deadline))
        run.timed_out = true;  // both pipes closed, but the child lingered
    const int status = child->finish();
    if (run.timed_out || run.too_much || run.error) return run;
    if (status < 0)
        run.error = Error::from_os(-status);
    else
        run.status = status;
    return run;
}

}  // namespace

BoundedRun run_child_streamed(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                              std::size_t max_output, const TextSink& on_output) {
    return run_in_group(argv, Bounds{Clock::now() + limit, max_output}, on_output);
}

BoundedRun run_child_bounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                             std::size_t max_output) {
    std::string output;
    auto run = run_child_streamed(argv, limit, max_output, [&output](std::string_view piece) { output.append(piece); });
    run.output = std::move(output);
    return run;
}

bool exited_with_zero(int wait_status) { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

bool BoundedRun::succeeded() const { return !error && !timed_out && !too_much && status && exited_with_zero(*status); }

std::optional<std::string> BoundedRun::failure(std::string_view command, std::chrono::milliseconds limit) const {
    const std::string name(command);
    if (error) return name + " could not be run: " + error->reason();
    if (timed_out) return name + " did not finish within " + seconds_text(limit);
    if (too_much) return name + " said more than expected";
    if (!status) return name + " did not end";
    std::string how;  // how it ended, when not with exit status 0
    if (WIFSIGNALED(*status))
        how = "signal " + std::to_string(WTERMSIG(*status));
    else if (WEXITSTATUS(*status) != 0)
        how = "exit status " + std::to_string(WEXITSTATUS(*status));
    if (output_held)
        return name + " ended, but something it started kept its output open" + (how.empty() ? "" : " (" + how + ")");
    if (WIFSIGNALED(*status)) return name + " was ended by " + how;
    if (!how.empty()) return name + " ended with " + how;
    return std::nullopt;
}

Result<int> run_child(const std::vector<std::string>& argv, const TextSink& on_output) {
    auto run = run_in_group(argv, Bounds{}, on_output);
    if (run.error) return std::move(*run.error);
    if (!run.status) return Error{"the child did not end"};  // unbounded, it ends only by itself
    return *run.status;
}

}  // namespace sys
