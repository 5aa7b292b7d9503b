#include "console/console.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "output_capture.h"
#include "scoped_env.h"
#include "sys/fd.h"

namespace diagnostic {
namespace {

/// A pseudo-terminal: the console writes to `side`, the test reads what
/// the terminal received from `reader`.
struct PseudoTerminal {
    sys::Fd reader, side;
    PseudoTerminal() {
        reader.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!reader.valid() || ::grantpt(reader.get()) != 0 || ::unlockpt(reader.get()) != 0) return;
        side.reset(::open(::ptsname(reader.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    }
    /// Everything received so far.
    std::string received() const {
        std::string text;
        char buffer[4096];
        pollfd ready{reader.get(), POLLIN, 0};
        while (::poll(&ready, 1, 100) == 1 && (ready.revents & POLLIN)) {
            const ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
};

/// Plays a short run: a check line, a hint given twice, a designed error line.
void play(Console& console) {
    console.write("label ... ");
    console.begin("waiting");
    console.end();
    console.write("FAIL\n");
    console.hint("Hint: the next step.");
    console.hint("Hint: the next step.");
    console.error("Can't create report /r.zip");
}

// Off a terminal standard error gets the designed error line alone: no
// hint, no status line.
TEST(Console, OffATerminalOnlyTheDesignedLines) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
    const sys::Fd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
    const testing_support::ScopedEnv term("TERM", std::string("xterm"));
    testing_support::OutputCapture out;
    Console console(out.file(), write_end.get());
    console.start();
    EXPECT_FALSE(console.status_on());
    play(console);
    console.stop();
    EXPECT_EQ(out.text(), "label ... FAIL\n");
    char buffer[256];
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "Can't create report /r.zip\n");
}

// On any terminal, whatever TERM says, a hint shows once however often it
// is given, and the status line is on: a terminal without cursor controls
// gets a plain line for a long step instead of redraws.
TEST(Console, OnAnyTerminalHintsOnce) {
    const struct {
        std::optional<std::string> term;
    } cases[] = {{std::string("xterm")}, {std::string("dumb")}, {std::nullopt}};
    for (const auto& c : cases) {
        PseudoTerminal terminal;
        ASSERT_TRUE(terminal.side.valid());
        const testing_support::ScopedEnv term("TERM", c.term);
        testing_support::OutputCapture out;
        Console console(out.file(), terminal.side.get());
        console.start();
        // Counting progress is worth it on any terminal: a plain one gets a line for a long step.
        EXPECT_TRUE(console.status_on()) << c.term.value_or("(unset)");
        play(console);
        console.stop();
        EXPECT_FALSE(console.status_on());
        EXPECT_EQ(out.text(), "label ... FAIL\n");
        // Standard output is no terminal: the hints are held for the end. The
        // terminal turns each line feed into CR LF.
        EXPECT_EQ(terminal.received(), "Can't create report /r.zip\r\nWhat to do next:\r\n1. the next step.\r\n")
            << c.term.value_or("(unset)");
    }
}

// With standard output on the terminal too, hints wait for the end of the
// run (a later check may explain them); the hints, the summary and the
// closing line end it, each once.
TEST(Console, BothStreamsOnTheTerminal) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.side.valid());
    const testing_support::ScopedEnv term("TERM", std::string("dumb"));
    std::FILE* out = ::fdopen(::dup(terminal.side.get()), "w");
    ASSERT_NE(out, nullptr);
    std::setvbuf(out, nullptr, _IOLBF, BUFSIZ);
    {
        Console console(out, terminal.side.get());
        console.start();
        play(console);
        console.summary("1 of 1 checks failed: label.");
        console.close("The report is ready.");
        console.hint("Hint: too late.");
        console.stop();
    }
    std::fclose(out);
    EXPECT_EQ(terminal.received(), "label ... FAIL\r\nCan't create report /r.zip\r\nWhat to do next:\r\n"
                                   "1. the next step.\r\n1 of 1 checks failed: label.\r\nThe report is ready.\r\n");
}

}  // namespace
}  // namespace diagnostic
