#include "sys/watchdog.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "process.h"
#include "sys/signals.h"
#include "temp_dir.h"

namespace {

// A step that cannot move (a read of a FIFO that nobody writes) ends, past
// its allowance, as an exit signal ends the run: the pending file goes, the
// earlier report stays, and one line says where the run was stuck.
TEST(Watchdog, AStuckStepEndsTheRunAsASignalWould) {
    testing_support::TempDir dir;
    testing_support::write_file(dir / "report", "the earlier report");
    testing_support::write_file(dir / ".pending", "half a report");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    testing_support::RunOptions options;
    options.time_limit = std::chrono::seconds(60);  // a guard against a hang, far beyond the allowance
    const auto run = testing_support::run_function(options, [&] {
        sys::install_exit_signal_handlers();
        const int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        sys::publish_pending_file(directory, ".pending");
        sys::start_watchdog("starting up", std::chrono::seconds(30));
        sys::watch_step("reading a FIFO", std::chrono::seconds(1));
        (void)::open((dir / "fifo").c_str(), O_RDONLY);
        return 0;
    });
    EXPECT_EQ(run.signal, SIGALRM);
    EXPECT_EQ(run.err, "The run was ended: it made no progress for 1 s while reading a FIFO.\n");
    EXPECT_NE(::access((dir / ".pending").c_str(), F_OK), 0);
    EXPECT_EQ(testing_support::read_file(dir / "report"), "the earlier report");
}

// A signal ignored since the start still ends a stuck run.
TEST(Watchdog, EndsTheRunWhereItsSignalWasIgnored) {
    testing_support::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    testing_support::RunOptions options;
    options.time_limit = std::chrono::seconds(60);
    const auto run = testing_support::run_function(options, [&] {
        ::signal(SIGALRM, SIG_IGN);
        sys::install_exit_signal_handlers();
        sys::start_watchdog("waiting for a writer", std::chrono::seconds(1));
        (void)::open((dir / "fifo").c_str(), O_RDONLY);
        return 0;
    });
    EXPECT_EQ(run.signal, SIGALRM);
    EXPECT_EQ(run.err, "The run was ended: it made no progress for 1 s while waiting for a writer.\n");
}

// A stopped run (Ctrl-Z, SIGSTOP) is not a stuck one: the time it stands
// still does not count against the step under way, however long it is, and
// a step still stuck once the run goes on is ended as before. A helper stops
// the run for longer than the step's allowance and then continues it.
TEST(Watchdog, TimeStoppedIsNoLackOfProgress) {
    const struct {
        const char* what;
        bool stuck_after;  // the step then waits for good (a FIFO that nobody writes)
        int exit_code;
        int signal;
        const char* err;
    } rows[] = {
        {"the step then ends within its allowance", false, 0, 0, ""},
        {"the step is still stuck", true, -1, SIGALRM,
         "The run was ended: it made no progress for 2 s while standing still.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        testing_support::TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
        testing_support::RunOptions options;
        options.time_limit = std::chrono::seconds(60);
        const auto run = testing_support::run_function(options, [&] {
            sys::install_exit_signal_handlers();
            sys::start_watchdog("starting up", std::chrono::seconds(30));
            sys::watch_step("standing still", std::chrono::seconds(2));
            const pid_t run_pid = ::getpid();
            const pid_t helper = ::fork();
            if (helper == 0) {
                // A fork of a threaded process: system calls alone.
                ::kill(run_pid, SIGSTOP);
                const timespec stopped{3, 0};  // past the allowance
                ::nanosleep(&stopped, nullptr);
                ::kill(run_pid, SIGCONT);
                ::_exit(0);
            }
            int status = 0;
            while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
            }
            if (row.stuck_after) (void)::open((dir / "fifo").c_str(), O_RDONLY);
            // Half the allowance, so the watchdog has looked since the run went on.
            const timespec rest{1, 0};
            ::nanosleep(&rest, nullptr);
            sys::stop_watchdog();
            return 0;
        });
        EXPECT_EQ(run.exit_code, row.exit_code);
        EXPECT_EQ(run.signal, row.signal);
        EXPECT_EQ(run.err, row.err);
    }
}

}  // namespace
