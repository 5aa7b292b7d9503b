#include "sys/child_process.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

TEST(RunCaptured, CapturesStandardOutputAndExitStatus) {
    const auto run = sys::run_captured({"sh", "-c", "printf 'out'; printf 'err' >&2; exit 3"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.output, "out");
    ASSERT_TRUE(WIFEXITED(run.wait_status));
    EXPECT_EQ(WEXITSTATUS(run.wait_status), 3);
    EXPECT_FALSE(run.exited_with_zero());
}

TEST(RunCaptured, StandardInputIsTheNullDevice) {
    const auto run = sys::run_captured({"sh", "-c", "readlink /proc/$$/fd/0; cat"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.output, "/dev/null\n");
}

TEST(RunCaptured, ProgramMissingFromPathIsNotStarted) {
    const auto run = sys::run_captured({"kestrow-no-such-program-here"});
    EXPECT_FALSE(run.started);
}

}  // namespace
