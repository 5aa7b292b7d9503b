#include "sys/watchdog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

}  // namespace
