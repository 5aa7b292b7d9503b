#include "sys/civil_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

struct Case {
    std::int64_t seconds;
    const char* text;
};

// Dates that calendars get wrong: the epoch and the second before it, the
// ends of what a ZIP entry can hold, leap days of the 4-, 100- and
// 400-year rules, and years long before the epoch.
const Case kCases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {-1, "1969-12-31 23:59:59 UTC"},
        {-86400, "1969-12-31 00:00:00 UTC"},
        {-86401, "1969-12-30 23:59:59 UTC"},
        {315532800, "1980-01-01 00:00:00 UTC"},
        {4354819199, "2107-12-31 23:59:59 UTC"},
        {4354819200, "2108-01-01 00:00:00 UTC"},
        {951782400, "2000-02-29 00:00:00 UTC"},
        {951868800, "2000-03-01 00:00:00 UTC"},
        {1709164800, "2024-02-29 00:00:00 UTC"},
        {1709251199, "2024-02-29 23:59:59 UTC"},
        {4107456000, "2100-02-28 00:00:00 UTC"},
        {4107542400, "2100-03-01 00:00:00 UTC"},
        {-2203977600, "1900-02-28 00:00:00 UTC"},
        {-2203891200, "1900-03-01 00:00:00 UTC"},
        {-2208988801, "1899-12-31 23:59:59 UTC"},
        {-62135596800, "1-01-01 00:00:00 UTC"},
        {-62167219200, "0-01-01 00:00:00 UTC"},
        {-62162121600, "0-02-29 00:00:00 UTC"},
        {1798191000, "2026-12-25 09:30:00 UTC"},
};

TEST(CivilTime, KnownDates) {
    for (const auto& c : kCases) EXPECT_EQ(sys::utc_text(c.seconds).value_or("none"), c.text) << c.seconds;
}

TEST(CivilTime, FieldsOfALeapDay) {
    const auto t = sys::utc_civil_time(951782400 + 13 * 3600 + 7 * 60 + 9);
    EXPECT_EQ(t.year, 2000);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 7);
    EXPECT_EQ(t.second, 9);
}

// The C library's calendar (in a test, where TZ is ours) agrees on every
// day in a wide sweep of times, before the epoch and after it.
TEST(CivilTime, AgreesWithTheCLibrary) {
    const std::int64_t step = 86400LL * 97 + 3617;  // drifts through days, hours and leap years
    for (std::int64_t s = -80LL * 365 * 86400 * 40; s < 80LL * 365 * 86400 * 40; s += step) {
        const std::time_t t = static_cast<std::time_t>(s);
        std::tm tm {};
        ASSERT_NE(::gmtime_r(&t, &tm), nullptr);
        const auto c = sys::utc_civil_time(s);
        ASSERT_EQ(c.year, tm.tm_year + 1900LL) << s;
        ASSERT_EQ(c.month, tm.tm_mon + 1) << s;
        ASSERT_EQ(c.day, tm.tm_mday) << s;
        ASSERT_EQ(c.hour * 3600 + c.minute * 60 + c.second, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) << s;
    }
}

TEST(CivilTime, YearsBeyondACalendarTimeHaveNoText) {
    EXPECT_EQ(sys::utc_text(67767976233532799LL).value_or("none"), "2147483647-12-31 23:59:59 UTC");
    EXPECT_FALSE(sys::utc_text(INT64_MAX).has_value());
    EXPECT_FALSE(sys::utc_text(INT64_MIN).has_value());
}

}  // namespace
