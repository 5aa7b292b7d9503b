#include "sys/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

bool exited_with_zero(int wait_status) { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

Result<int> run_child(const std::vector<std::string>& argv, const std::function<void(std::string_view)>& on_output) {
    if (argv.empty()) return Error{"nothing to run"};
    Pipe out, err;
    if (const int error = make_pipe(out); error != 0) return Error::from_os(error);
    if (const int error = make_pipe(err); error != 0) return Error::from_os(error);

    posix_spawn_file_actions_t actions;
    if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) return Error::from_os(rc);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), STDERR_FILENO);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int spawn_error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) return Error::from_os(spawn_error);

    // Our copies of the write ends must go, or the reads never see end of file.
    out.write_end.reset();
    err.write_end.reset();
    const int read_error = drain(out.read_end.get(), err.read_end.get(), on_output);
    out.read_end.reset();
    err.read_end.reset();

    // Waited for even after a failed read: no child is left behind.
    auto status = wait_for(pid);
    if (read_error != 0) return Error::from_os(read_error);
    return status;
}

}  // namespace sys
