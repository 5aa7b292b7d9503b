// A run whose start-up stalls for good ends at the watchdog, as a signal
// ends it, and the earlier report stays as it was.
#include <csignal>

#include <gtest/gtest.h>

#include "stalled_run.h"

namespace {

TEST(Watchdog, AStalledStartUpEndsTheRunAndKeepsTheEarlierReport) {
    testing_support::World world;
    world.documents();
    testing_support::write_file(world.archive(), "the report of an earlier run");
    // Start-up reads the program's own path before the first check.
    const auto run = testing_support::run_stalled(world, "/proc/self/exe", std::chrono::seconds(120));
    EXPECT_EQ(run.signal, SIGALRM) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "The run was ended: it made no progress for 10 s while starting up.\n");
    EXPECT_EQ(testing_support::read_file(world.archive()), "the report of an earlier run");
    EXPECT_TRUE(testing_support::pending_files(world.home() + "/Documents").empty());
}

}  // namespace
