#include "sys/password_database.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace sys {

Result<std::string> password_database_home() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0) return Error::from_os(rc);
        if (found == nullptr || entry.pw_dir == nullptr) return Error{"no password-database entry for this user"};
        return std::string(entry.pw_dir);
    }
}

bool running_as_root() { return ::geteuid() == 0; }

unsigned effective_uid() { return static_cast<unsigned>(::geteuid()); }

}  // namespace sys
