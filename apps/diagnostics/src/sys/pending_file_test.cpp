#include "sys/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace sys {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> names;
    DIR* d = ::opendir(directory.c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    if (d) ::closedir(d);
    return names;
}

/// The one hidden pending file beside the target, or "".
std::string pending_name(const std::string& directory) {
    for (const auto& name : names_in(directory))
        if (is_pending_name(name, "report.zip")) return name;
    return "";
}

bool locked_by_someone(const std::string& path) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

void write_all(Fd fd, const std::string& text) {
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Created hidden, private and locked; the target stays as it was until
// commit puts the new file in its place.
TEST(PendingFile, ReplacesTheTargetOnlyOnCommit) {
    TempDir dir;
    write_file(dir / "report.zip", "old");
    // Read and write for the owner, whatever the umask takes away.
    const mode_t umask_before = ::umask(0277);
    auto pending = PendingFile::create(dir / "report.zip");
    ::umask(umask_before);
    ASSERT_TRUE(pending.ok()) << pending.error().text;
    const std::string name = pending_name(dir.path());
    ASSERT_FALSE(name.empty());
    struct stat info {};
    ASSERT_EQ(::stat((dir / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // What it says it claimed ahead is on disk, beyond its size.
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(pending->reserved(), info.st_blocks > 0 ? 4096u : 0u);
    EXPECT_TRUE(locked_by_someone(dir / name));
    write_all(pending->take_fd(), "new");
    EXPECT_EQ(read_file(dir / "report.zip"), "old");
    ASSERT_TRUE(pending->commit().ok());
    EXPECT_EQ(read_file(dir / "report.zip"), "new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.zip"});
    EXPECT_FALSE(locked_by_someone(dir / "report.zip"));
}

/// Placing steps of which one fails with EIO.
class FailingStep final : public PlacingSteps {
public:
    explicit FailingStep(bool rename_fails) : rename_fails_(rename_fails) {}
    Result<void> rename(int directory, const std::string& from, const std::string& to) const override {
        if (rename_fails_) return Error::from_os(EIO);
        return system_placing_steps().rename(directory, from, to);
    }
    Result<void> sync_directory(int) const override { return Error::from_os(EIO); }

private:
    bool rename_fails_;
};

// A commit that fails tells whether the new file took the target's place.
TEST(PendingFile, AFailedCommitSaysWhetherTheFileIsInPlace) {
    for (bool rename_fails : {true, false}) {
        TempDir dir;
        write_file(dir / "report.zip", "old");
        auto pending = PendingFile::create(dir / "report.zip");
        ASSERT_TRUE(pending.ok()) << pending.error().text;
        write_all(pending->take_fd(), "new");
        const auto committed = pending->commit(FailingStep(rename_fails));
        ASSERT_FALSE(committed.ok());
        EXPECT_EQ(committed.error().renamed, !rename_fails);
        EXPECT_EQ(committed.error().error.os_error, EIO);
        EXPECT_EQ(read_file(dir / "report.zip"), rename_fails ? "old" : "new");
        // Still pending after a failed rename, and removed as such when released.
        EXPECT_EQ(names_in(dir.path()).size(), rename_fails ? 2u : 1u);
        pending->discard();
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.zip"});
        EXPECT_EQ(read_file(dir / "report.zip"), rename_fails ? "old" : "new");
    }
}

TEST(PendingFile, DiscardedOrReleasedItLeavesTheTarget) {
    TempDir dir;
    write_file(dir / "report.zip", "old");
    {
        auto pending = PendingFile::create(dir / "report.zip");
        ASSERT_TRUE(pending.ok());
        write_all(pending->take_fd(), "half");
        pending->discard();
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.zip"});
    }
    {
        auto pending = PendingFile::create(dir / "report.zip");
        ASSERT_TRUE(pending.ok());
    }  // released uncommitted
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.zip"});
    EXPECT_EQ(read_file(dir / "report.zip"), "old");
    // A directory where the report goes could never be replaced.
    testing_support::make_dirs(dir / "taken.zip");
    const auto refused = PendingFile::create(dir / "taken.zip");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::IsADirectory);
}

// A new pending file sweeps away what killed runs left, but never a file a
// live run holds locked, a link, or a name of another form.
TEST(PendingFile, SweepsUnlockedLeftoversOnly) {
    TempDir dir;
    const std::string leftover = ".report.zip.abcdefghij", live = ".report.zip.0123456789";
    write_file(dir / leftover, "killed run");
    write_file(dir / live, "running");
    const Fd held(::open((dir / live).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    write_file(dir / "elsewhere", "x");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / ".report.zip.link000000").c_str()), 0);
    write_file(dir / ".report.zip.UPPERCASE0", "not ours");
    write_file(dir / ".report.zip.short", "not ours");
    auto pending = PendingFile::create(dir / "report.zip");
    ASSERT_TRUE(pending.ok());
    const auto names = names_in(dir.path());
    EXPECT_EQ(names.count(leftover), 0u);
    for (const char* kept : {".report.zip.0123456789", ".report.zip.link000000", ".report.zip.UPPERCASE0",
                             ".report.zip.short", "elsewhere"})
        EXPECT_EQ(names.count(kept), 1u) << kept;
}

TEST(PendingFile, NamesOfPendingFiles) {
    EXPECT_TRUE(is_pending_name(".report.zip.a1b2c3d4e5", "report.zip"));
    for (const char* other : {".report.zip.a1b2c3d4e", ".report.zip.a1b2c3d4e55", ".report.zip.A1b2c3d4e5",
                              "report.zip.a1b2c3d4e5", ".other.zip.a1b2c3d4e5", ".report.zip.a1b2c3d4-5"})
        EXPECT_FALSE(is_pending_name(other, "report.zip")) << other;
}

}  // namespace
}  // namespace sys
