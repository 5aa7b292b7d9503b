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

TEST(RunChild, HandsOnOutputAndDrainsBothStreams) {
    // A megabyte on standard error first: a reader of stdout alone would deadlock.
    std::size_t received = 0;
    std::string last;
    const auto run = sys::run_child({"sh", "-c",
                                     "head -c 1048576 /dev/zero | tr '\\0' e >&2; "
                                     "head -c 1048576 /dev/zero | tr '\\0' o; printf end"},
                                    [&](std::string_view piece) {
                                        received += piece.size();
                                        last = std::string(piece);
                                    });
    ASSERT_TRUE(run.exited_with_zero());
    EXPECT_EQ(received, 1048576u + 3u);
    EXPECT_EQ(last.substr(last.size() - 3), "end");
}

TEST(RunChild, ArgumentsArePassedAsGiven) {
    const auto run = sys::run_captured({"sh", "-c", "for a in \"$@\"; do printf '[%s]' \"$a\"; done", "sh", "a b", "",
                                        "--user", "kestrow.service"});
    EXPECT_EQ(run.output, "[a b][][--user][kestrow.service]");
}

}  // namespace
