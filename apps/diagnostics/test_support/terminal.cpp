/*
 * Runs a program with its standard error on a pseudo-terminal and works out what a viewer would
 * see there. run_on_terminal forks the child and drains the terminal and the pipe together, with a
 * callback that can act once chosen text has appeared. The raw bytes it gathers can then go to
 * render_terminal, which replays them into lines.
 */
#include "terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <stdexcept>

#include "process.h"

namespace testing_support {

TerminalRun run_on_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            bool stdout_on_terminal, int columns, const SignalWhen& interrupt, int uid) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = static_cast<unsigned short>(columns);
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Built before the fork, so that the child need not allocate memory before execve.
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::setsid();
        ::dup2(slave, STDERR_FILENO);
        ::dup2(stdout_on_terminal ? slave : out[1], STDOUT_FILENO);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, STDIN_FILENO);
        ::close(master);
        ::close(slave);
        // The user goes last: once setuid has given up root, the other two calls would be refused.
        // Exit code 125 tells this failure from 127, a failed execve.
        if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 ||
                         ::setuid(static_cast<uid_t>(uid)) != 0))
            ::_exit(125);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(slave);
    ::close(out[1]);
    // The parent's copies of the child's ends are closed by now; held open, they would keep the
    // streams from ending.
    TerminalRun run;
    // The terminal gives EIO once no one holds its other end; the pipe gives its end.
    bool sent = interrupt.signal == 0 && !interrupt.then;
    // Searches everything received so far, not just the newest bytes, so a text split between two
    // reads is still found. `sent` lets it act at most once.
    const auto watch = [&] {
        if (sent || run.terminal.find(interrupt.after) == std::string::npos) return;
        sent = true;
        // The signal first: a step that `then` lets go must not run on before it.
        if (interrupt.signal != 0) ::kill(pid, interrupt.signal);
        if (interrupt.then) interrupt.then();
    };
    if (!drain_two(master, run.terminal, out[0], run.out, std::chrono::minutes(2), watch)) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

std::vector<std::string> render_terminal(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.push_back(line);
            line.clear();
            column = 0;
        } else if (c == '\x1b' && bytes.substr(i, 3) == "\x1b[K") {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            // "abc", a carriage return and "X" give "Xbc"; with ESC [ K after the "X" they give
            // "X".
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace testing_support
