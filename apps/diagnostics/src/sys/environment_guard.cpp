#include "sys/environment_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sys {
namespace {

// The C library's own zone directory, used when TZDIR is unset or empty.
constexpr const char* kZoneDirectory = "/usr/share/zoneinfo";

/// The value of `entry` ("NAME=value") when it sets `name`, else null.
const char* value_in(const char* entry, const char* name) noexcept {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(entry, name, length) != 0 || entry[length] != '=') return nullptr;
    return entry + length + 1;
}

/// The first value of `name` in `env`, as getenv would find it, or null.
const char* first_value(char** env, const char* name) noexcept {
    for (char** entry = env; *entry != nullptr; ++entry)
        if (const char* value = value_in(*entry, name)) return value;
    return nullptr;
}

/// Whether the zone file that the C library reads for this TZ value may be
/// opened: the value less a leading colon, empty meaning "Universal", and a
/// name that is not absolute taken within TZDIR or the system's directory.
bool zone_file_opens_without_waiting(const char* tz, const char* tzdir) noexcept {
    if (*tz == ':') ++tz;
    if (*tz == '\0') tz = "Universal";
    if (*tz == '/') return opens_without_waiting(tz);
    const char* directory = (tzdir != nullptr && *tzdir != '\0') ? tzdir : kZoneDirectory;
    char path[PATH_MAX];
    const std::size_t directory_length = std::strlen(directory), name_length = std::strlen(tz);
    // Longer than any path: the C library's open fails on it at once.
    if (directory_length + 1 + name_length >= sizeof path) return true;
    std::memcpy(path, directory, directory_length);
    path[directory_length] = '/';
    std::memcpy(path + directory_length + 1, tz, name_length + 1);
    return opens_without_waiting(path);
}

char kUtcZone[] = "TZ=UTC0";

}  // namespace

bool opens_without_waiting(const char* path) noexcept {
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        // What the library's own open would meet as well; a shortage of
        // descriptors or memory may be over by the time it opens.
        return errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ELOOP || errno == ENAMETOOLONG;
    }
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

void guard_environment(char** env) noexcept {
    const char* tzdir = first_value(env, "TZDIR");
    bool zone_replaced = false;
    for (char** entry = env; *entry != nullptr; ++entry) {
        const char* tz = value_in(*entry, "TZ");
        if (tz != nullptr && !zone_file_opens_without_waiting(tz, tzdir)) {
            *entry = kUtcZone;
            zone_replaced = true;
        }
    }
    // UTC0 is looked for within TZDIR too.
    char** kept = env;
    for (char** entry = env; *entry != nullptr; ++entry)
        if (!(zone_replaced && value_in(*entry, "TZDIR") != nullptr)) *kept++ = *entry;
    *kept = nullptr;
}

}  // namespace sys
