#include "sys/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <variant>

#include "sys/fd.h"

extern char** environ;

namespace sys {
namespace {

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

/// The child's wait status, or why it could not be had.
Result<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Error::from_os(errno);
    }
    return status;
}

/// Reads both pipes until both report end of file: 0, or the errno of a
/// failed read or poll, taken where it happened.
int drain(int out_fd, int err_fd, const std::function<void(std::string_view)>& on_output) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_streams = 2;
    char buffer[65536];
    while (open_streams > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                if (i == 0) on_output(std::string_view(buffer, static_cast<std::size_t>(n)));
            } else if (n == 0) {
                fds[i].fd = -1;  // poll ignores negative descriptors
                --open_streams;
            } else if (const int error = errno; error != EINTR && error != EAGAIN) {
                return error;
            }
        }
    }
    return 0;
}

/// Starts `argv[0]` (looked up through PATH) with stdin on /dev/null and
/// its output on the write ends of `out` and `err`, which are closed here
/// once the child holds them. The child gets the default action for
/// SIGPIPE back: ignoring it is this program's affair, not the child's.
Result<pid_t> spawn(const std::vector<std::string>& argv, Pipe& out, Pipe& err) {
    if (argv.empty()) return Error{"nothing to run"};
    if (const int error = make_pipe(out); error != 0) return Error::from_os(error);
    if (const int error = make_pipe(err); error != 0) return Error::from_os(error);
    posix_spawn_file_actions_t actions;
    if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) return Error::from_os(rc);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawn_error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawn_error != 0) return Error::from_os(spawn_error);
    // Our copies of the write ends must go, or the reads never see end of file.
    out.write_end.reset();
    err.write_end.reset();
    return pid;
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

/// Milliseconds left until `deadline`, at least 0, for poll(2).
int millis_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

/// Kills the child and reaps it: SIGKILL cannot be caught, so the wait is short.
void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    (void)wait_for(pid);
}

}  // namespace

BoundedRun run_child_bounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                             std::size_t max_output) {
    BoundedRun run;
    const auto deadline = Clock::now() + limit;
    Pipe out, err;
    const auto started = spawn(argv, out, err);
    if (!started) {
        run.error = started.error();
        return run;
    }
    const pid_t pid = *started;

    // Read until both pipes end, the output passes its bound or time runs out.
    pollfd fds[2] = {{out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}};
    int open_streams = 2;
    char buffer[65536];
    while (open_streams > 0 && !run.timed_out && !run.too_much && !run.error) {
        const int ready = ::poll(fds, 2, millis_until(deadline));
        if (ready < 0 && errno != EINTR) {
            run.error = Error::from_os(errno);
        } else if (ready == 0 && Clock::now() >= deadline) {
            run.timed_out = true;
        }
        for (int i = 0; ready > 0 && i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0 && i == 0) {
                const std::size_t room = max_output - std::min(max_output, run.output.size());
                run.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
                if (static_cast<std::size_t>(n) > room) run.too_much = true;
            } else if (n == 0) {
                fds[i].fd = -1;
                --open_streams;
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                run.error = Error::from_os(errno);
            }
        }
    }
    out.read_end.reset();
    err.read_end.reset();
    if (run.timed_out || run.too_much || run.error) {
        kill_and_reap(pid);
        return run;
    }
    // Both pipes closed; the child may still linger.
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.status = status;
            return run;
        }
        if (done < 0 && errno != EINTR) {
            run.error = Error::from_os(errno);
            return run;
        }
        if (Clock::now() >= deadline) {
            run.timed_out = true;
            kill_and_reap(pid);
            return run;
        }
        ::usleep(5000);
    }
}

bool exited_with_zero(int wait_status) { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

Result<int> run_child(const std::vector<std::string>& argv, const std::function<void(std::string_view)>& on_output) {
    Pipe out, err;
    const auto started = spawn(argv, out, err);
    if (!started) return started.error();
    const pid_t pid = *started;
    const int read_error = drain(out.read_end.get(), err.read_end.get(), on_output);
    out.read_end.reset();
    err.read_end.reset();

    // Waited for even after a failed read: no child is left behind.
    auto status = wait_for(pid);
    if (read_error != 0) return Error::from_os(read_error);
    return status;
}

}  // namespace sys
