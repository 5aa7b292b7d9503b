#include "sys/file_rights.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "skip.h"
#include "sys/fd.h"
#include "temp_dir.h"

namespace sys {
namespace {

using testing_support::TempDir;
using testing_support::write_file;

/// The errno of opening `path` for reading, 0 when it opens.
int open_error(const std::string& path) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.valid() ? 0 : errno;
}

std::vector<gid_t> own_groups() {
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
    groups.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
    return groups;
}

/// What a thread may do: open the root-only file, and whose uid and groups it has.
struct Seen {
    int open_error = -1;
    unsigned uid = 0;
    std::vector<gid_t> groups;
};

Seen look(const std::string& secret) { return {open_error(secret), file_rights_uid(), own_groups()}; }

// The account's rights belong to the thread that takes them (and to threads
// it starts meanwhile): another thread keeps root's, and the taker gets its
// own back at the end. glibc's setgroups() would give every thread the groups.
TEST(ActingAs, OnlyTheTakingThreadHasTheAccountsRights) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to take another account's rights");
    TempDir dir;
    const std::string secret = dir / "secret";
    write_file(secret, "root's alone");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const Account account{1234, 1235, {1235, 4444}, "ana"};
    const Seen root_before = look(secret);

    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false, looked = false, took = false;
    Seen while_held, in_started_thread, after;
    std::thread taker([&] {
        {
            const auto acting = ActingAs::take(account);
            took = acting.ok();
            while_held = look(secret);
            std::thread([&] { in_started_thread = look(secret); }).join();
            std::unique_lock<std::mutex> lock(mutex);
            taken = true;
            changed.notify_all();
            changed.wait(lock, [&] { return looked; });
        }
        after = look(secret);
    });
    Seen other_thread;
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return taken; });
        other_thread = look(secret);  // while the taker holds the account's rights
        looked = true;
        changed.notify_all();
    }
    taker.join();

    ASSERT_TRUE(took);
    EXPECT_EQ(while_held.open_error, EACCES);
    EXPECT_EQ(while_held.uid, 1234u);
    EXPECT_EQ(while_held.groups, (std::vector<gid_t>{1235, 4444}));
    EXPECT_EQ(in_started_thread.open_error, EACCES);
    EXPECT_EQ(in_started_thread.uid, 1234u);
    for (const Seen* root : {&other_thread, &after}) {
        EXPECT_EQ(root->open_error, 0);
        EXPECT_EQ(root->uid, 0u);
        EXPECT_EQ(root->groups, root_before.groups);
    }
    // A file made with the account's rights is the account's, group included.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    {
        const auto acting = ActingAs::take(Account{1234, 1235, {}, "ana"});
        ASSERT_TRUE(acting.ok());
        const Fd made(::open((dir / "made").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(made.valid()) << errno;
        struct stat info {};
        ASSERT_EQ(::fstat(made.get(), &info), 0);
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 1235u);
    }
    EXPECT_EQ(file_rights_uid(), 0u);
}

// Without the right to change ids, taking fails and the thread's own rights stay.
TEST(ActingAs, RefusedRightsLeaveTheThreadAsItWas) {
    const int ordinary = testing_support::ordinary_user_if_root();
    testing_support::RunOptions options;
    options.uid = ordinary;
    const auto run = testing_support::run_function(options, [] {
        const unsigned before = file_rights_uid();
        const auto groups = own_groups();
        auto acting = ActingAs::take(Account{before + 1, 4444, {4444}, "other"});
        if (acting.ok()) return 1;
        if (file_rights_uid() != before || own_groups() != groups) return 2;
        auto none = ActingAs::take(std::nullopt);  // no account: nothing to take, nothing changes
        return none.ok() && file_rights_uid() == before ? 0 : 3;
    });
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// Root runs for the owner of HOME; not for root, nor where no owner is found.
TEST(ActingAs, TheAccountIsTheOwnerOfHome) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to give a directory to others");
    TempDir dir;
    const std::string home = dir / "home";
    testing_support::make_dirs(home);
    ASSERT_EQ(::chown(home.c_str(), 0, 0), 0);
    EXPECT_FALSE(home_owner_to_act_for(home));
    EXPECT_FALSE(home_owner_to_act_for(dir / "missing"));
    EXPECT_FALSE(home_owner_to_act_for(""));

    // No entry in the password database: the number, and the group of the home.
    ASSERT_EQ(::chown(home.c_str(), 61234, 61235), 0);
    auto account = home_owner_to_act_for(home);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->uid, 61234u);
    EXPECT_EQ(account->gid, 61235u);
    EXPECT_EQ(account->groups, std::vector<gid_t>{61235});
    EXPECT_EQ(account->name, "61234");

    // An entry: its name and group, whatever group the home has.
    ASSERT_EQ(::chown(home.c_str(), 65534, 0), 0);
    account = home_owner_to_act_for(home);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name, "nobody");
    EXPECT_EQ(account->gid, 65534u);

    // Not root: its own rights are all it has.
    testing_support::RunOptions options;
    options.uid = 65534;
    ::chmod(dir.path().c_str(), 0755);
    const auto run = testing_support::run_function(options, [&] { return home_owner_to_act_for(home) ? 1 : 0; });
    EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
}  // namespace sys
