/*
 * Runs programs and functions in child processes for tests, and follows processes until they end.
 * run_program and run_function both go through run_child, which forks, applies the options in the
 * child, drains both output pipes in the parent and only then collects the exit status and
 * resource usage. BackgroundProcess instead spawns a program and returns at once, holding its pid
 * until the process is reaped. OrphanReaper makes this process adopt orphaned descendants, so that
 * it can wait for processes it did not start itself.
 */
#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

// The pointers borrow from the strings, and the closing null pointer is the end mark that the exec
// and spawn calls look for.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Both streams are polled together because a child blocks once a pipe is full: reading one to its
// end first could leave the child stuck writing to the other. The limit covers the whole call, not
// each read. A stream ends only when every holder of its write end has closed it, including
// processes the child started.
bool drain_two(int first, std::string& first_sink, int second, std::string& second_sink,
               std::chrono::milliseconds limit, const std::function<void()>& after_read) {
    pollfd fds[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    std::string* sinks[2] = {&first_sink, &second_sink};
    int open_streams = 2;
    char buffer[65536];
    const auto until = std::chrono::steady_clock::now() + limit;
    bool in_time = true;
    while (open_streams > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // Checked before poll, which would take a negative timeout as no timeout at all.
        if (left.count() <= 0) {
            in_time = false;
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                if (after_read) after_read();
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the stream that is still open can go on
                // alone.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    return in_time;
}

namespace {

/// Forks a child with the options' streams, limits and user, in which
/// `in_child` runs and must not return; gives how it ended and what it wrote.
ProgramRun run_child(const RunOptions& options, const std::function<void()>& in_child) {
    int out[2], err[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program; the copies dup2 makes on
    // the standard streams do not carry the flag and survive. Exit status 125 below means that a
    // limit or the user could not be set.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);  // nothing buffered here may be written twice
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(options.merge_streams ? out[1] : err[1], STDERR_FILENO);
        // Set as root, before the user changes: the limits stay with the process.
        if (options.process_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.process_limit), static_cast<rlim_t>(options.process_limit)};
            if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(125);
        }
        if (options.memory_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.memory_limit), static_cast<rlim_t>(options.memory_limit)};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
        }
        if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
        if (options.uid >= 0) {
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.uid)) != 0 ||
                ::setuid(static_cast<uid_t>(options.uid)) != 0)
                ::_exit(125);
        }
        if (options.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
        }
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, STDIN_FILENO);
        // Comes back only when it could not do its work, as when execve fails; the child then ends
        // with 127, as a shell reports a command not found.
        in_child();
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends had to be closed first, or the pipes would never report their end.
    ProgramRun run;
    if (!drain_two(out[0], run.out, err[0], run.err, options.time_limit)) ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.max_rss_kib = usage.ru_maxrss;
    // A timeval of 1 second and 250000 microseconds becomes 1.25.
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Just one of the two applies: a killed child keeps exit_code at -1, and one that exited keeps
    // signal at 0.
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       RunOptions options) {
    // args[0] is both the path to execute and the program's own argv[0]; execve does not search
    // PATH.
    return run_child(options, [&] {
        auto args = c_strings(argv);
        auto envp = c_strings(env);
        ::execve(args[0], args.data(), envp.data());
    });
}

ProgramRun run_function(const RunOptions& options, const std::function<int()>& work) {
    return run_child(options, [&] {
        int code = 0;
        try {
            code = work();
        } catch (...) {
            code = 126;
        }
        // _exit skips the stdio flush, so buffered output would be lost without this. It also
        // skips the exit handlers that the child inherited from the test. Only the low 8 bits of
        // the code reach the parent: 256 arrives as 0.
        std::fflush(nullptr);
        ::_exit(code);
    });
}

int ordinary_user_if_root() { return ::geteuid() == 0 ? 65534 : -1; }

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& argv) {
    auto args = c_strings(argv);
    // The program inherits this process's environment and standard streams.
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program);
}

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env) {
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The result is kept so that the file actions are released before a failure throws.
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
}

bool BackgroundProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    // The kernel may give a reaped pid to a new process, so it is forgotten here and the
    // destructor will not signal a stranger.
    pid_ = -1;  // ended, and reaped
    return false;
}

// Gives the raw status, to be read with WIFEXITED and its kin. Call it only before the process has
// been reaped: with a pid of -1, waitpid would take any child.
int BackgroundProcess::wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

OrphanReaper::OrphanReaper() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("cannot become a subreaper");
}

OrphanReaper::~OrphanReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

// Polls about every millisecond. waitpid returns the pid once it is reaped here, 0 while it is a
// running child of this process, and ECHILD while it belongs to another parent; in that last case
// /proc decides, and a missing entry or a zombie counts as gone.
bool OrphanReaper::gone_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != ECHILD && errno != EINTR) throw std::runtime_error("waitpid");
        if (done < 0 && errno == ECHILD) {
            // Not this process's: its own parent lives, and may reap it first.
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // The state letter follows the command name, which may itself hold parentheses, so the
            // last ") " is sought: in "42 (a) b) Z 1" that finds the Z.
            const auto state = text.rfind(") ");
            if (!stat.is_open() || state == std::string::npos || text.compare(state + 2, 1, "Z") == 0) return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            if (done == 0) ::kill(pid, SIGKILL);  // only a process of this one's, never a stranger's
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void copy_program(const std::string& source, const std::string& target) {
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms(0755));
}

bool wait_for_command_name(pid_t pid, const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::stringstream text;
        text << stat.rdbuf();
        // The parentheses make the match exact: "(sleep)" is not found in "(sleeper)". Linux keeps
        // only 15 characters of a command name, so a longer one never matches.
        if (text.str().find("(" + name + ")") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace testing_support
