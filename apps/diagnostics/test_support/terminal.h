#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

/// How a program run on a pseudo-terminal ended, and what it wrote.
struct TerminalRun {
    int exit_code = -1;  // -1 when it did not exit normally
    int signal = 0;
    std::string out;       // standard output, when it was a pipe
    std::string terminal;  // every byte the terminal received, controls included
};

/// What the test does once the terminal has received `after`: `then`
/// runs (say, lets a held step go on), and `signal` goes to the program,
/// as from a person who presses Ctrl-C on seeing it.
struct SignalWhen {
    std::string after;
    int signal = 0;
    std::function<void()> then = {};
};

/// Runs a program with exactly `env`, its standard error on a fresh
/// pseudo-terminal of `columns` columns, and its standard output on the same
/// terminal (`stdout_on_terminal`) or on a pipe, as user and group `uid`
/// when that is not -1 (which needs root). Ends it after two minutes.
TerminalRun run_on_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            bool stdout_on_terminal, int columns = 100, const SignalWhen& interrupt = {},
                            int uid = -1);

/// The lines a terminal shows after receiving `bytes`: a carriage return
/// goes back to the line's start, ESC [ K clears from the cursor to the
/// line's end, a line feed moves on; other bytes overwrite in place. A last
/// line left without a line feed is given too when it shows anything.
std::vector<std::string> render_terminal(std::string_view bytes);

}  // namespace testing_support
