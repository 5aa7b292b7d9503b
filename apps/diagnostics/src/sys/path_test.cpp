#include "sys/path.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(sys::parent_directory("/a//b"), sys::Path("/a"));
    EXPECT_EQ(sys::parent_directory("name"), sys::Path(""));
    EXPECT_EQ(sys::parent_directory("/"), std::nullopt);
    EXPECT_EQ(sys::parent_directory(""), std::nullopt);
}

}  // namespace
