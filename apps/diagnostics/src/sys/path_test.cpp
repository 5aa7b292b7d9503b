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

}  // namespace
