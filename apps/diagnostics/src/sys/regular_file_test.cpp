#include "sys/regular_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sys/directory.h"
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

/// What a look at `name` in `directory` found, in a few words.
std::string look_at(const Fd& directory, const std::string& name, bool listed_regular) {
    auto found = find_file_at(directory, name, listed_regular);
    if (!found) return "error " + std::to_string(found.error().os_error);
    if (!found->regular()) return "not regular";
    if (!found->file) return "not open " + std::to_string(found->open_error ? found->open_error->os_error : -1);
    std::string text(static_cast<std::size_t>(found->info.st_size), '\0');
    const auto n = found->file->read(text.data(), text.size());
    return n ? "file " + text.substr(0, *n) : "read error";
}

// A name its listing showed as a regular file is opened at once, with no
// link followed; whatever it is by then (a link, a FIFO that must not be
// waited on, a directory, a device behind a link, nothing, a file this user
// may not read or has no descriptor left for) is judged as the full look
// judges it.
TEST(FindFile, ListedRegularIsJudgedAsTheFullLook) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);  // the ordinary user below looks into it
    testing_support::write_file(dir / "a.log", "text");
    testing_support::write_file(dir / "secret.log", "not for this user");
    ::chmod((dir / "secret.log").c_str(), 0);
    ASSERT_EQ(::symlink("a.log", (dir / "link.log").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("fifo.log", (dir / "fifo-link.log").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "sub.log").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir / "null.log").c_str()), 0);
    ASSERT_EQ(::symlink("loop.log", (dir / "loop.log").c_str()), 0);
    const struct {
        const char* name;
        const char* found;
    } cases[] = {
        {"a.log", "file text"},        {"link.log", "file text"},   {"fifo.log", "not regular"},
        {"fifo-link.log", "not regular"}, {"sub.log", "not regular"}, {"null.log", "not regular"},
        {"loop.log", "error 40"},      {"gone.log", "error 2"},     {"secret.log", "not open 13"},
    };
    const auto listing = list_directory(dir.path());
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(listing->regular.size(), listing->names.size());
    for (std::size_t i = 0; i < listing->names.size(); ++i)
        EXPECT_EQ(listing->regular[i], listing->names[i] == "a.log" || listing->names[i] == "secret.log")
            << listing->names[i];

    testing_support::RunOptions as_user;  // root may open anything
    as_user.uid = testing_support::ordinary_user_if_root();
    as_user.time_limit = std::chrono::seconds(60);  // a FIFO waited on would hold it for good
    const auto child = testing_support::run_function(as_user, [&] {
        auto directory = open_directory(dir.path());
        if (!directory) return 2;
        // Neither look opens the FIFO through its link, nor the full look the FIFO itself.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, (dir / "fifo.log").c_str(), IN_OPEN) < 0) return 3;
        for (const bool listed_regular : {true, false}) (void)find_file_at(*directory, "fifo-link.log", listed_regular);
        (void)find_file_at(*directory, "fifo.log", false);
        char event[sizeof(inotify_event) + NAME_MAX + 1];
        if (::read(watch, event, sizeof event) > 0) return 4;
        ::close(watch);
        for (const auto& c : cases)
            for (const bool listed_regular : {true, false})
                std::printf("%s %d: %s\n", c.name, listed_regular, look_at(*directory, c.name, listed_regular).c_str());
        // No descriptor left: found all the same, with why it is not open.
        rlimit was{};
        ::getrlimit(RLIMIT_NOFILE, &was);
        rlimit none = was;
        none.rlim_cur = static_cast<rlim_t>(::dup(0));
        ::close(static_cast<int>(none.rlim_cur));
        ::setrlimit(RLIMIT_NOFILE, &none);
        const std::string held = look_at(*directory, "a.log", true);
        ::setrlimit(RLIMIT_NOFILE, &was);
        std::printf("held: %s\n", held.c_str());
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.err;
    std::string expected;
    for (const auto& c : cases)
        for (const int listed_regular : {1, 0})
            expected += std::string(c.name) + " " + std::to_string(listed_regular) + ": " + c.found + "\n";
    EXPECT_EQ(child.out, expected + "held: not open 24\n");
}

}  // namespace
}  // namespace sys
