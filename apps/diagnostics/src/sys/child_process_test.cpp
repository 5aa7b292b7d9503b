#include "sys/child_process.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

/// Runs a command line, keeping its whole output.
struct Captured {
    sys::Result<int> status;
    std::string output;
};
Captured run_captured(const std::vector<std::string>& argv) {
    std::string output;
    auto status = sys::run_child(argv, [&](std::string_view piece) { output.append(piece); });
    return {std::move(status), output};
}

TEST(RunChild, HandsOnStandardOutputAndTheExitStatus) {
    const auto run = run_captured({"sh", "-c", "printf 'out'; printf 'err' >&2; exit 3"});
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(run.output, "out");
    ASSERT_TRUE(WIFEXITED(*run.status));
    EXPECT_EQ(WEXITSTATUS(*run.status), 3);
    EXPECT_FALSE(sys::exited_with_zero(*run.status));
}

TEST(RunChild, StandardInputIsTheNullDevice) {
    const auto run = run_captured({"sh", "-c", "readlink /proc/$$/fd/0; cat"});
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(run.output, "/dev/null\n");
}

TEST(RunChild, ProgramMissingFromPathIsNotStarted) {
    const auto run = run_captured({"kestrow-no-such-program-here"});
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error().text, "No such file or directory (os error 2)");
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
    ASSERT_TRUE(run.ok());
    EXPECT_TRUE(sys::exited_with_zero(*run));
    EXPECT_EQ(received, 1048576u + 3u);
    EXPECT_EQ(last.substr(last.size() - 3), "end");
}

TEST(RunChild, ArgumentsArePassedAsGiven) {
    const auto run =
        run_captured({"sh", "-c", "for a in \"$@\"; do printf '[%s]' \"$a\"; done", "sh", "a b", "", "--user", "kestrow.service"});
    EXPECT_EQ(run.output, "[a b][][--user][kestrow.service]");
}

}  // namespace
