#include "sys/local_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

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
    return (dir && !dir->empty() ? *dir : std::string("/usr/share/zoneinfo")) + "/" + name;
}

bool is_regular_file_now(const std::string& path) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return false;
    struct stat info {};
    return ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string utc_time_text(std::int64_t seconds) {
    // Civil date from days since 1970-01-01 (the proleptic Gregorian calendar).
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return text;
}

std::string local_time_text(std::int64_t seconds, const EnvLookup& env) {
    const auto file = zone_file(env);
    // A rule (TZ=CET-1), an empty TZ, or a zone file that is not a plain file: UTC, said so.
    if (!file || !is_regular_file_now(*file)) return utc_time_text(seconds);
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local {};
    if (::localtime_r(&t, &local) == nullptr) return utc_time_text(seconds);
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local) == 0) return utc_time_text(seconds);
    return text;
}

}  // namespace sys
