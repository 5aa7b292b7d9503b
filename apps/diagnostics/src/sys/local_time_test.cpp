#include "sys/local_time.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

namespace sys {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        const auto found = vars.find(name);
        if (found == vars.end()) return std::nullopt;
        return found->second;
    };
}

// Worked out without the C library: the calendar's corners.
TEST(LocalTime, UtcByTheCalendar) {
    EXPECT_EQ(utc_time_text(0), "1970-01-01 00:00:00 UTC");
    EXPECT_EQ(utc_time_text(951782400), "2000-02-29 00:00:00 UTC");
    EXPECT_EQ(utc_time_text(1797606949), "2026-12-18 15:15:49 UTC");
    EXPECT_EQ(utc_time_text(-1), "1969-12-31 23:59:59 UTC");
    EXPECT_EQ(utc_time_text(4102444799), "2099-12-31 23:59:59 UTC");
}

// Which zone file the C library would read; a rule or an empty TZ names none.
TEST(LocalTime, TheZoneFileTzNames) {
    EXPECT_EQ(zone_file(env_of({})), "/etc/localtime");
    EXPECT_EQ(zone_file(env_of({{"TZ", ":Europe/Paris"}})), "/usr/share/zoneinfo/Europe/Paris");
    EXPECT_EQ(zone_file(env_of({{"TZ", "Europe/Paris"}, {"TZDIR", "/z"}})), "/z/Europe/Paris");
    EXPECT_EQ(zone_file(env_of({{"TZ", "/tmp/zone"}})), "/tmp/zone");
    EXPECT_EQ(zone_file(env_of({{"TZ", ""}})), std::nullopt);
}

// A FIFO named by TZ would hold the C library's read for ever: it is never
// read, and the time is given in UTC instead; a zone that is a plain file is used.
TEST(LocalTime, AFifoForAZoneGivesUtcAtOnce) {
    char dir[] = "/tmp/kestrow-tz-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(is_regular_file_now(fifo));
    EXPECT_EQ(local_time_text(1797606949, env_of({{"TZ", fifo}})), "2026-12-18 15:15:49 UTC");
    EXPECT_EQ(local_time_text(1797606949, env_of({{"TZ", "CET-1"}})), "2026-12-18 15:15:49 UTC");  // a rule
    EXPECT_EQ(local_time_text(1797606949, env_of({{"TZ", std::string(dir) + "/none"}})), "2026-12-18 15:15:49 UTC");
    const std::string zone = "/usr/share/zoneinfo/Europe/Paris";
    if (is_regular_file_now(zone)) {
        // The process's own TZ is what the C library reads: set it for this case alone.
        const char* was = std::getenv("TZ");
        const std::string saved = was != nullptr ? was : "";
        ::setenv("TZ", zone.c_str(), 1);
        EXPECT_EQ(local_time_text(1797606949, env_of({{"TZ", zone}})), "2026-12-18 16:15:49 CET");
        if (was != nullptr) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
    }
    ::unlink(fifo.c_str());
    ::rmdir(dir);
}

}  // namespace
}  // namespace sys
