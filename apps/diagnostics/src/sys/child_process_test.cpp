#include "sys/child_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "process.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "sys/signals.h"

namespace {

/// Runs a command line, keeping its whole output.
struct Captured {
    sys::Result<int> status;
    std::string output;
};
// The lambda appends to a local string that is complete only once run_child has returned, so the
// status is taken first and the two are put together afterwards.
Captured run_captured(const std::vector<std::string>& argv) {
    std::string output;
    auto status = sys::run_child(argv, [&](std::string_view piece) { output.append(piece); });
    return {std::move(status), output};
}

TEST(RunChild, HandsOnStandardOutputAndTheExitStatus) {
    const auto run = run_captured({"sh", "-c", "printf 'out'; printf 'err' >&2; exit 3"});
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(run.output, "out");
    // A wait status is not an exit code: WEXITSTATUS means something only when WIFEXITED holds.
    ASSERT_TRUE(WIFEXITED(*run.status));
    EXPECT_EQ(WEXITSTATUS(*run.status), 3);
    EXPECT_FALSE(sys::exited_with_zero(*run.status));
}

TEST(RunChild, StandardInputIsTheNullDevice) {
    // `$$` is the shell's own process id, so readlink shows where its descriptor 0 points. cat
    // then adds nothing, because /dev/null is at its end at once.
    const auto run = run_captured({"sh", "-c", "readlink /proc/$$/fd/0; cat"});
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(run.output, "/dev/null\n");
}

TEST(RunChild, ProgramMissingFromPathIsNotStarted) {
    const auto run = run_captured({"kestrow-no-such-program-here"});
    ASSERT_FALSE(run.status.ok());
    // ENOENT is 2 on Linux.
    EXPECT_EQ(run.status.error().text, "No such file or directory (os error 2)");
}

TEST(RunChild, HandsOnOutputAndDrainsBothStreams) {
    // A megabyte on standard error first: a reader of stdout alone would deadlock.
    std::size_t received = 0;
    std::string last;
    // The backslash is doubled for C++, so tr gets `\0`, the zero byte, and turns each one into a
    // letter.
    const auto run = sys::run_child({"sh", "-c",
                                     "head -c 1048576 /dev/zero | tr '\\0' e >&2; "
                                     "head -c 1048576 /dev/zero | tr '\\0' o; printf end"},
                                    [&](std::string_view piece) {
                                        received += piece.size();
                                        last = std::string(piece);
                                    });
    ASSERT_TRUE(run.ok());
    EXPECT_TRUE(sys::exited_with_zero(*run));
    // The letters from standard output plus the three bytes of "end"; a byte of standard error let
    // through would raise the count.
    EXPECT_EQ(received, 1048576u + 3u);
    EXPECT_EQ(last.substr(last.size() - 3), "end");
}

TEST(RunChild, ArgumentsArePassedAsGiven) {
    // The `sh` after the script becomes `$0`, so "$@" begins at "a b". The brackets make the empty
    // argument visible.
    const auto run =
        run_captured({"sh", "-c", "for a in \"$@\"; do printf '[%s]' \"$a\"; done", "sh", "a b", "", "--user", "kestrow.service"});
    EXPECT_EQ(run.output, "[a b][][--user][kestrow.service]");
}

// A child's setlocale would wait for good on a locale file that is a FIFO:
// it is never told of a LOCPATH that holds one, and keeps one that holds
// none. `env` loads its locale, then prints what it was given.
TEST(RunChild, ALocaleFileToWaitOnIsKeptFromIt) {
    const testing_support::TempDir dir;
    testing_support::write_file(dir / "plain/C.UTF-8/LC_CTYPE", "");
    testing_support::make_dirs(dir / "fifo/C.UTF-8");
    ASSERT_EQ(::mkfifo((dir / "fifo/C.UTF-8/LC_CTYPE").c_str(), 0644), 0);
    const testing_support::ScopedEnv all("LC_ALL", std::string("C.UTF-8"));
    struct Case {
        const char* locpath;
        bool kept;
    } cases[] = {{"fifo", false}, {"plain", true}};
    for (const auto& c : cases) {
        const testing_support::ScopedEnv locpath("LOCPATH", dir / c.locpath);
        // The limit only ends the test should the child wait.
        const auto run = sys::run_child_bounded({"env"}, std::chrono::seconds(10), 1 << 20);
        ASSERT_TRUE(run.succeeded()) << c.locpath << ": " << run.failure("env", std::chrono::seconds(10)).value_or("");
        EXPECT_EQ(("\n" + run.output).find("\nLOCPATH=" + dir / c.locpath + "\n") != std::string::npos, c.kept)
            << c.locpath;
        EXPECT_NE(run.output.find("LC_ALL=C.UTF-8\n"), std::string::npos) << c.locpath;
    }
}

// A child within bounds: each way it can go over them ends the run in
// time, the child reaped, what came kept up to the bound, and told once
// in words from the real wait status.
TEST(RunChildBounded, EveryBoundHolds) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    // Far more than any child of the table needs to end by itself, loaded or not.
    const milliseconds limit(3000);
    const struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::size_t max_output;
        std::string output;
        bool timed_out, too_much, output_held, error;
        int exit_code;        // when it ended by itself
        const char* failure;  // as a person is told it; none when it succeeded
    } cases[] = {
        {"succeeds", {"sh", "-c", "printf 'systemd 252'; printf noise >&2"}, 100, "systemd 252", false, false, false,
         false, 0, nullptr},
        {"answers", {"sh", "-c", "printf 'systemd 252'; exit 4"}, 100, "systemd 252", false, false, false, false, 4,
         "sh ended with exit status 4"},
        {"hangs", {"sh", "-c", "printf started; exec sleep 60"}, 100, "started", true, false, false, false, -1,
         "sh did not finish within 3 s"},
        // Nothing left to read, but the child runs on: the time limit ends it.
        {"closes its pipes and runs on", {"sh", "-c", "exec >&- 2>&-; sleep 30"}, 100, "", true, false, false, false,
         -1, "sh did not finish within 3 s"},
        {"says too much", {"sh", "-c", "exec yes journal"}, 1000, std::string(), false, true, false, false, -1,
         "sh said more than expected"},
        // The child ends, but one it started holds the pipe open: told, and
        // told before the time limit, which is all a timed-out run could say.
        {"leaves a holder", {"sh", "-c", "sleep 60 & printf gone; exit 2"}, 100, "gone", false, false, true, false, 2,
         "sh ended, but something it started kept its output open (exit status 2)"},
        {"is missing", {"kestrow-no-such-program-here"}, 100, "", false, false, false, true, -1,
         "kestrow-no-such-program-here could not be run: No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto started = Clock::now();
        const auto run = sys::run_child_bounded(c.argv, limit, c.max_output);
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - started).count();
        EXPECT_LT(took, limit.count() + 20000) << c.what;  // a hang guard only: sleep 30 outlasts it
        if (c.timed_out) {
            EXPECT_GE(took, limit.count()) << c.what;  // waited out, not cut short
        }
        EXPECT_EQ(run.failure(c.argv[0], limit), c.failure ? std::optional<std::string>(c.failure) : std::nullopt)
            << c.what;
        EXPECT_EQ(run.succeeded(), c.failure == nullptr) << c.what;
        EXPECT_EQ(run.timed_out, c.timed_out) << c.what;
        EXPECT_EQ(run.too_much, c.too_much) << c.what;
        EXPECT_EQ(run.output_held, c.output_held) << c.what;
        EXPECT_EQ(run.error.has_value(), c.error) << c.what;
        if (c.too_much) {
            EXPECT_EQ(run.output.size(), c.max_output) << c.what;
            EXPECT_EQ(run.output.substr(0, 16), "journal\njournal\n") << c.what;
        } else {
            EXPECT_EQ(run.output, c.output) << c.what;
        }
        if (c.exit_code >= 0) {
            ASSERT_TRUE(run.status.has_value()) << c.what;
            EXPECT_TRUE(WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == c.exit_code) << c.what;
        } else {
            EXPECT_FALSE(run.status.has_value()) << c.what;
        }
    }
    // Every child was reaped: none is left for this process to wait for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// Whatever a child starts in its group ends with it: a process that holds
// the pipe after the child ended, one that left the pipes alone, and one
// still running when the child is killed at its time limit.
TEST(RunChild, NothingItStartsOutlivesIt) {
    using std::chrono::milliseconds;
    testing_support::OrphanReaper reaper;
    const struct {
        const char* what;
        std::string script;  // prints the pid of what it leaves behind first
        bool bounded_only;   // it never ends: only a time limit ends it
    } cases[] = {
        {"holds the pipe", "sleep 60 & echo $!", false},
        {"leaves the pipes alone", "sleep 60 >/dev/null 2>&1 & echo $!", false},
        {"hangs with it", "sleep 60 & echo $!; exec sleep 60", true},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> argv = {"sh", "-c", c.script};
        std::vector<std::string> outputs;
        if (!c.bounded_only) {
            std::string output;
            const auto status = sys::run_child(argv, [&output](std::string_view piece) { output.append(piece); });
            ASSERT_TRUE(status.ok()) << c.what;
            EXPECT_TRUE(sys::exited_with_zero(*status)) << c.what;
            outputs.push_back(output);
        }
        const auto bounded = sys::run_child_bounded(argv, milliseconds(c.bounded_only ? 300 : 20000), 100);
        EXPECT_EQ(bounded.timed_out, c.bounded_only) << c.what;
        outputs.push_back(bounded.output);
        for (const auto& output : outputs) {
            const pid_t left = static_cast<pid_t>(std::stol("0" + output.substr(0, output.find('\n'))));
            ASSERT_GT(left, 0) << c.what << ": " << output;
            EXPECT_TRUE(reaper.gone_within(left)) << c.what;
        }
    }
}

// Children of different threads may run at once (the facts' and the main
// thread's): each group is published on its own, withdrawing one leaves the
// others, and a full table says so rather than dropping one.
TEST(ChildGroups, EachIsPublishedOnItsOwn) {
    std::vector<pid_t> groups;
    for (pid_t group = 1'000'001; sys::publish_child_group(group); ++group) {
        groups.push_back(group);
        ASSERT_LT(groups.size(), 100u) << "no bound on the published groups";
    }
    ASSERT_GE(groups.size(), 2u);
    sys::withdraw_child_group(groups[1]);
    EXPECT_TRUE(sys::publish_child_group(2'000'000));   // the one freed slot
    EXPECT_FALSE(sys::publish_child_group(2'000'001));  // the others still taken
    sys::withdraw_child_group(2'000'000);
    for (const pid_t group : groups) sys::withdraw_child_group(group);
    EXPECT_TRUE(sys::publish_child_group(3'000'000));
    sys::withdraw_child_group(3'000'000);
}

}  // namespace
