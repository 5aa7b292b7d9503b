#include "sys/regular_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "skip.h"
#include "temp_dir.h"

namespace sys {
namespace {

using testing_support::TempDir;

/// The whole content of a found regular file, or a text that says why not.
std::string content_of(const Path& path) {
    auto found = find_file(path);
    if (!found) return "error: " + found.error().text;
    if (!found->file) return "not open: " + (found->open_error ? found->open_error->text : std::string("not regular"));
    std::string text(static_cast<std::size_t>(found->info.st_size), '\0');
    const auto n = found->file->read(text.data(), text.size());
    if (!n) return "read: " + n.error().text;
    text.resize(*n);
    return text;
}

// It fails only where stat(2) fails; a file there is no descriptor left to
// open is found all the same, with why it could not be opened.
TEST(FindFile, FailsOnlyWhereStatFails) {
    TempDir dir;
    testing_support::write_file(dir / "a.json", "{}");
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    EXPECT_TRUE(find_file(dir / "none.json").error().missing());
    EXPECT_TRUE(find_file(dir / "a.json/below").error().missing());  // ENOTDIR
    EXPECT_EQ(find_file(dir / "loop").error().os_error, ELOOP);
    EXPECT_EQ(content_of(dir / "a.json"), "{}");
    // Every descriptor taken: the file is there, and the error says why it is not open.
    const auto child = testing_support::run_function({}, [&] {
        std::vector<int> held;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
        const auto file = find_file(dir / "a.json");
        const auto directory = find_file(dir.path());
        for (int fd : held) ::close(fd);
        if (!file || file->file || !file->open_error || file->open_error->os_error != EMFILE) return 1;
        if (!file->regular() || file->info.st_size != 2) return 2;
        if (!directory || directory->regular() || directory->open_error) return 3;
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.err;
}

// Where /proc is missing (a mount namespace without it), a regular file is
// opened again by its name and read all the same.
TEST(FindFile, ReadsAFileWithoutProc) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to unmount /proc in a mount namespace of its own");
    TempDir dir;
    testing_support::write_file(dir / "a.json", "{\"a\": 1}");
    const auto child = testing_support::run_function({}, [&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 2;
        // Every /proc stacked there (a test namespace mounts its own over the machine's).
        while (::umount2("/proc", MNT_DETACH) == 0) {
        }
        if (::access("/proc/self/fd", F_OK) == 0) return 3;
        std::printf("%s", content_of(dir / "a.json").c_str());
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "{\"a\": 1}");
}

}  // namespace
}  // namespace sys
