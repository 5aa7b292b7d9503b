/*
 * Turns seconds since 1970 into text, in local time only when the zone file proves to be a regular
 * file. local_time_text gets the path from zone_file, checks it with is_regular_file_now and only
 * then calls localtime_r; a failure at any step falls back to utc_time_text.
 */
#include "sys/local_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "sys/civil_time.h"
#include "sys/fd.h"

namespace sys {

std::optional<std::string> zone_file(const EnvLookup& env) {
    const auto tz = env("TZ");
    if (!tz) return std::string("/etc/localtime");
    std::string name = *tz;
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    if (name.empty()) return std::nullopt;  // UTC, by the C library's rules
    if (name[0] == '/') return name;
    const auto dir = env("TZDIR");
    // A rule such as CET-1 gets here too, as /usr/share/zoneinfo/CET-1; with no such file, the
    // caller's check turns it down.
    return (dir && !dir->empty() ? *dir : std::string("/usr/share/zoneinfo")) + "/" + name;
}

bool is_regular_file_now(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return false;
    struct stat info {};
    return ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string utc_time_text(std::int64_t seconds) {
    return utc_text(seconds).value_or("an unknown time (" + std::to_string(seconds) + " s after 1970)");
}

std::string local_time_text(std::int64_t seconds, const EnvLookup& env) {
    const auto file = zone_file(env);
    // A rule (TZ=CET-1), an empty TZ, or a zone file that is not a plain file: UTC, said so.
    if (!file || !is_regular_file_now(*file)) return utc_time_text(seconds);
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local {};
    if (::localtime_r(&t, &local) == nullptr) return utc_time_text(seconds);
    char text[64];
    // 0 means the text did not fit, which leaves the buffer's contents unspecified.
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local) == 0) return utc_time_text(seconds);
    return text;
}

}  // namespace sys
