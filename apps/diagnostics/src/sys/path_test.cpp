/*
 * Checks how paths are joined and cut as plain strings, and how the program's starting directory
 * is worked out from argv[0]. Only the last test touches the disk, with a tool of its own in a
 * temporary directory.
 */
#include "sys/path.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "sys/current_exe.h"
#include "temp_dir.h"

namespace {

TEST(JoinPath, FollowsTheOneRule) {
    struct Case {
        const char* base;
        const char* name;
        const char* joined;
    } cases[] = {
        {"/home/u", ".config", "/home/u/.config"},
        {"/home/u/", ".config", "/home/u/.config"},
        {"/", "kestrow-core", "/kestrow-core"},
        {"", "db.json", "db.json"},
        {"/home/u", "/abs/x", "/abs/x"},
        {"rel", "x", "rel/x"},
        {"/a//", "b", "/a//b"},  // never normalised
    };
    for (const auto& c : cases) EXPECT_EQ(sys::join_path(c.base, c.name), c.joined) << c.base << " + " << c.name;
}

TEST(ParentDirectory, DropsTheLastComponent) {
    EXPECT_EQ(sys::parent_directory("/x/kestrow-diagnostics"), sys::Path("/x"));
    EXPECT_EQ(sys::parent_directory("/a/b/c"), sys::Path("/a/b"));
    EXPECT_EQ(sys::parent_directory("/kestrow-diagnostics"), sys::Path("/"));
    // The whole run of slashes before the last component goes, not just one of them.
    EXPECT_EQ(sys::parent_directory("/a//b"), sys::Path("/a"));
    // A bare name has an empty directory part, which differs from the none given for the root and
    // the empty path.
    EXPECT_EQ(sys::parent_directory("name"), sys::Path(""));
    EXPECT_EQ(sys::parent_directory("/"), std::nullopt);
    EXPECT_EQ(sys::parent_directory(""), std::nullopt);
}

}  // namespace

namespace {

// Where the program was started from, as argv[0] tells it.
TEST(StartedFrom, TheDirectoryArgvZeroNames) {
    testing_support::TempDir dir;
    // The search asks for execute permission, so the file needs its mode set as well as its
    // content.
    testing_support::write_file(dir / "tool", "#!/bin/sh\n");
    ::chmod((dir / "tool").c_str(), 0755);
    // The missing directory comes first, so the search has to go on past an item without a match.
    const testing_support::ScopedEnv path("PATH", "/nonexistent:" + dir.path());
    // With a slash in argv[0] neither PATH nor the disk is consulted, so this directory need not
    // exist.
    EXPECT_EQ(sys::started_from("/opt/kestrow/kestrow-diagnostics"), std::optional<sys::Path>("/opt/kestrow"));
    EXPECT_EQ(sys::started_from("./kestrow-diagnostics"), std::optional<sys::Path>("."));
    EXPECT_EQ(sys::started_from("tool"), std::optional<sys::Path>(dir.path()));
    EXPECT_EQ(sys::started_from("no-such-tool-anywhere"), std::nullopt);
    EXPECT_EQ(sys::started_from(""), std::nullopt);
}

}  // namespace
