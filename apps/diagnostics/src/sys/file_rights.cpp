#include "sys/file_rights.h"

#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "sys/os_error.h"
#include "sys/password_database.h"

namespace sys {
namespace {

// An id the kernel refuses: asking to set it changes nothing and gives the current one.
constexpr uid_t kNoUid = static_cast<uid_t>(-1);
constexpr gid_t kNoGid = static_cast<gid_t>(-1);

uid_t current_fsuid() { return static_cast<uid_t>(::setfsuid(kNoUid)); }
gid_t current_fsgid() { return static_cast<gid_t>(::setfsgid(kNoGid)); }

/// setgroups(2) for the calling thread alone. glibc's wrapper would make
/// every thread of the process take the same groups.
bool set_thread_groups(const std::vector<gid_t>& groups) {
    return ::syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) == 0;
}

/// The calling thread's supplementary groups, or none when they cannot be read.
std::optional<std::vector<gid_t>> thread_groups() {
    const int count = ::getgroups(0, nullptr);
    if (count < 0) return std::nullopt;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    if (got < 0) return std::nullopt;
    groups.resize(static_cast<std::size_t>(got));
    return groups;
}

/// The groups the group database gives `name`, `gid` among them; just
/// `gid` when the database says nothing more.
std::vector<gid_t> groups_of(const std::string& name, gid_t gid) {
    std::vector<gid_t> groups(32);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(name.c_str(), gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return groups;
        }
        // Too small: `count` is how many there are.
        groups.resize(static_cast<std::size_t>(count > static_cast<int>(groups.size()) ? count : 2 * count));
    }
    return {gid};
}

}  // namespace

std::optional<Account> home_owner_to_act_for(const Path& home) {
    struct stat info {};
    if (::geteuid() != 0 || home.empty() || ::stat(home.c_str(), &info) != 0 || info.st_uid == 0)
        return std::nullopt;
    Account account;
    account.uid = info.st_uid;
    account.gid = info.st_gid;
    account.name = std::to_string(info.st_uid);
    if (const auto entry = password_entry(info.st_uid); entry && !entry->name.empty()) {
        account.name = entry->name;
        account.gid = entry->gid;
        account.groups = groups_of(entry->name, entry->gid);
    } else {
        account.groups = {account.gid};
    }
    return account;
}

Result<ActingAs> ActingAs::take(const std::optional<Account>& account) {
    ActingAs acting;
    if (!account) return acting;
    const auto refused = [&account](int error) {
        return Error{"the system refused the file rights of " + account->name + " (" +
                         os_error_description(error) + ")",
                     error, ErrorKind::AccessDenied};
    };
    auto own_groups = thread_groups();
    if (!own_groups) return refused(errno);
    acting.uid_ = current_fsuid();
    acting.gid_ = current_fsgid();
    acting.groups_ = std::move(*own_groups);
    // Groups and group first: once the fs uid is another's, root's rights
    // over files are gone, though not its right to change its ids.
    if (!set_thread_groups(account->groups)) return refused(errno);
    acting.active_ = true;  // from here on, a failure gives the thread's own back
    // Neither call says why it fails: the id it leaves shows whether it did.
    (void)::setfsgid(account->gid);
    if (current_fsgid() != account->gid) return refused(EPERM);
    (void)::setfsuid(account->uid);
    if (current_fsuid() != account->uid) return refused(EPERM);
    return acting;
}

ActingAs::ActingAs(ActingAs&& other) noexcept
    : active_(other.active_), uid_(other.uid_), gid_(other.gid_), groups_(std::move(other.groups_)) {
    other.active_ = false;
}

ActingAs::~ActingAs() {
    if (!active_) return;
    // The uid first: with fs uid 0 again, root's rights over files are back.
    (void)::setfsuid(uid_);
    (void)::setfsgid(gid_);
    (void)set_thread_groups(groups_);
}

unsigned file_rights_uid() { return static_cast<unsigned>(current_fsuid()); }

}  // namespace sys
