#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

#include "sys/result.h"

namespace sys {

/// What the program uses of a password-database entry.
struct PasswordEntry {
    std::string name;                 // the login name
    std::optional<std::string> home;  // the home-directory field, possibly empty; none when the entry has none
    gid_t gid = 0;                    // the primary group
};

/// getpwuid_r for `uid`: an error when there is no entry or it cannot be read.
Result<PasswordEntry> password_entry(uid_t uid);

/// The home-directory field of the password-database entry of the real user
/// (getpwuid_r for getuid()), possibly empty; an error when there is no
/// entry or it cannot be read.
Result<std::string> password_database_home();

/// Whether the process runs as root (effective user id 0).
bool running_as_root();

/// The process's real user id (getuid): who started it.
uid_t real_user_id();

/// The process's effective user id (geteuid): whose rights it has.
uid_t effective_user_id();

}  // namespace sys
