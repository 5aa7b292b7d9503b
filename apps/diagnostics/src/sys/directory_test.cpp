#include "sys/directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace sys {
namespace {

using testing_support::TempDir;

// Every name but "." and ".." is listed, however close to them, each with
// whether the listing showed a regular file; by a path and by a descriptor
// alike.
TEST(Directory, ListsEveryNameButTheDirectoryAndItsParent) {
    TempDir dir;
    const std::map<std::string, bool> made = {
        {".hidden", true}, {"..two", true}, {"...", true}, {"a.log", true}, {"sub", false}};
    for (const auto& [name, regular] : made) {
        if (regular)
            testing_support::write_file(dir / name, name);
        else
            ASSERT_EQ(::mkdir((dir / name).c_str(), 0755), 0);
    }
    ASSERT_EQ(::symlink("a.log", (dir / "link").c_str()), 0);
    std::map<std::string, bool> want(made);
    want["link"] = false;  // not a regular file itself
    auto opened = open_directory(dir.path());
    ASSERT_TRUE(opened.ok());
    for (const auto& listing : {list_directory(dir.path()), list_directory(*opened)}) {
        ASSERT_TRUE(listing.ok());
        ASSERT_EQ(listing->regular.size(), listing->names.size());
        std::map<std::string, bool> found;
        for (std::size_t i = 0; i < listing->names.size(); ++i) found[listing->names[i]] = listing->regular[i];
        EXPECT_EQ(found, want);
        EXPECT_FALSE(listing->error.has_value());
    }
}

}  // namespace
}  // namespace sys
