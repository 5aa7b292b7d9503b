// A packing that stalls for good (a log file whose open never returns)
// ends at the watchdog a minute later, as a signal ends the run: the lines
// before it stand, the half-written report goes, the earlier one stays.
#include <csignal>

#include <gtest/gtest.h>

#include "http_server.h"
#include "skip.h"
#include "stalled_run.h"

namespace {

TEST(WatchdogSlow, AStalledPackingEndsTheRunAndKeepsTheEarlierReport) {
    if (testing_support::loopback_port_in_use(24802))
        KESTROW_SKIP("something holds 127.0.0.1:24802, so the ping cannot be made to fail here");
    testing_support::World world;
    world.documents();
    testing_support::write_file(world.archive(), "the report of an earlier run");
    testing_support::write_file(world.log_dir() + "/a.log", "first\n");
    testing_support::write_file(world.log_dir() + "/stalls-here.log", "never read\n");
    const auto run = testing_support::run_stalled(world, "stalls-here", std::chrono::seconds(300));
    EXPECT_EQ(run.signal, SIGALRM) << run.err;
    const std::string tail = "Ping kestrow-service ... FAIL\n"
                             " Reason: Failed to ping kestrow-service http://127.0.0.1:24802/ping\n";
    EXPECT_NE(run.out.find(tail), std::string::npos) << run.out;
    const std::string end = "Creating report ... \n";
    ASSERT_GE(run.out.size(), end.size());
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end) << run.out;
    EXPECT_EQ(run.err, "The run was ended: it made no progress for 60 s while packing the report.\n");
    EXPECT_EQ(testing_support::read_file(world.archive()), "the report of an earlier run");
    EXPECT_TRUE(testing_support::pending_files(world.home() + "/Documents").empty());
}

}  // namespace
