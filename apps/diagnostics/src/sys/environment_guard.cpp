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

// Files that libraries loaded with the program open as the environment
// names them, blocking: GnuTLS (loaded with libcurl) reads its priority
// file as it is loaded, libcurl's set-up of OpenSSL opens the key-log file,
// and the C library's resolver reads HOSTALIASES for a proxy named by a
// host name (libcurl then waits for the resolver for good). Without the
// variable each library takes its own default.
constexpr const char* kNamedFiles[] = {"GNUTLS_SYSTEM_PRIORITY_FILE", "SSLKEYLOGFILE", "HOSTALIASES"};

// OpenSSL's configuration, which libcurl's set-up loads even for plain
// HTTP: a regular file of it may still include a FIFO or load a module, so
// the program takes the system's own configuration whatever these say.
constexpr const char* kTlsConfiguration[] = {"OPENSSL_CONF", "OPENSSL_CONF_INCLUDE"};

/// Whether `entry` is to go: it names, for a library, a file to wait on, or
/// a TLS configuration.
bool to_drop(const char* entry) noexcept {
    for (const char* name : kNamedFiles)
        if (const char* value = value_in(entry, name)) return !opens_without_waiting(value);
    for (const char* name : kTlsConfiguration)
        if (value_in(entry, name) != nullptr) return true;
    return false;
}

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
    char** kept = env;
    for (char** entry = env; *entry != nullptr; ++entry) {
        // UTC0 is looked for within TZDIR too.
        const bool dropped = (zone_replaced && value_in(*entry, "TZDIR") != nullptr) || to_drop(*entry);
        if (!dropped) *kept++ = *entry;
    }
    *kept = nullptr;
}

}  // namespace sys
