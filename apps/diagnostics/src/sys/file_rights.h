#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "sys/path.h"
#include "sys/result.h"

namespace sys {

/// An account as the kernel checks a file step against it.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // its supplementary groups
    std::string name;           // its login name, or its number when the password database has none
};

/// The account that a run as root works for: the owner of `home` (links
/// followed) when this process's effective uid is 0 and that owner is not
/// root. None when the process is not root, or `home` is root's or cannot
/// be looked at. Its group and groups come from the password and group
/// databases; an owner without an entry gets the group of `home` (which
/// only root or that owner, for a group of theirs, can have set) and no other.
std::optional<Account> home_owner_to_act_for(const Path& home);

/// While it lives, the calling thread's file steps (every open, status
/// lookup, creation, rename and removal, links followed as ever) are checked
/// against an account's rights: its fs uid, fs gid and supplementary groups
/// are that account's, so what the account may not read cannot be opened.
/// They are the calling thread's alone: setfsuid and setfsgid are per
/// thread, and the groups are set by the raw system call, since glibc's
/// setgroups() sets them in every thread of the process. A thread started
/// meanwhile starts with them. The thread's earlier rights come back when
/// it ends, which must be on the same thread.
class ActingAs {
public:
    /// Takes `account`'s rights; with none, the thread keeps its own and
    /// nothing changes. Fails, the thread's rights as they were, when the
    /// system refuses any of them (no CAP_SETUID, or a user namespace that
    /// does not map the account).
    static Result<ActingAs> take(const std::optional<Account>& account);

    ActingAs(ActingAs&& other) noexcept;
    ActingAs& operator=(ActingAs&&) = delete;
    ActingAs(const ActingAs&) = delete;
    ~ActingAs();

private:
    ActingAs() = default;

    bool active_ = false;  // rights to give back
    uid_t uid_ = 0;        // the thread's own, given back at the end
    gid_t gid_ = 0;
    std::vector<gid_t> groups_;
};

/// The uid that the calling thread's file steps are checked against (its
/// fs uid): the effective uid, unless an ActingAs says otherwise.
unsigned file_rights_uid();

}  // namespace sys
