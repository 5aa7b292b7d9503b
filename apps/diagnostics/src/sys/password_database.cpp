/*
 * Looks up password entries and tells the process's user ids. The home lookup goes by the real id,
 * the root test by the effective one, so in a set-user-ID process they may concern different
 * accounts.
 */
#include "sys/password_database.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace sys {

Result<PasswordEntry> password_entry(uid_t uid) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer is too small: 1024 doubles to 2048 and on, until at 16 MiB or
        // more the error is returned.
        if (rc == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0) return Error::from_os(rc);
        if (found == nullptr) return Error{"no password-database entry for this user"};
        PasswordEntry result;
        // These fields point into `buffer`, so they are copied before it goes.
        result.name = entry.pw_name != nullptr ? entry.pw_name : "";
        if (entry.pw_dir != nullptr) result.home = std::string(entry.pw_dir);
        result.gid = entry.pw_gid;
        return result;
    }
}

Result<std::string> password_database_home() {
    auto entry = password_entry(::getuid());
    if (!entry) return entry.error();
    if (!entry->home) return Error{"no password-database entry for this user"};
    return *entry->home;
}

bool running_as_root() { return ::geteuid() == 0; }

uid_t real_user_id() { return ::getuid(); }

uid_t effective_user_id() { return ::geteuid(); }

}  // namespace sys
