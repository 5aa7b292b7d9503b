#include "report/facts/machine_facts.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/report_summary.h"
#include "sys/local_time.h"

#include "process.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace diagnostic {
namespace {

using std::chrono::milliseconds;

/// The real sources, the environment replaced by `env` and the children by
/// one that answers dpkg-query with `package` (exit status 1 when empty).
MachineFactSources real_sources(std::map<std::string, std::string> env, const std::string& documents,
                                const std::string& programs_dir, const std::string& package = "") {
    auto s = machine_fact_sources(
        [package](const std::vector<std::string>& argv, milliseconds, std::size_t) {
            sys::BoundedRun run;
            EXPECT_EQ(argv, (std::vector<std::string>{"dpkg-query", "-W", "-f", "${Version}", "kestrow"}));
            run.output = package;
            run.status = package.empty() ? 1 << 8 : 0;
            return run;
        },
        documents, programs_dir, {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"});
    s.env = [env](const char* name) -> std::optional<std::string> {
        const auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
    return s;
}

std::uint64_t uptime_now() {
    std::ifstream in("/proc/uptime");
    double seconds = 0;
    in >> seconds;
    return static_cast<std::uint64_t>(seconds);
}

// A fixed TZ and this machine's own readings: the zone and its offset on a
// known day, uptime between two readings of /proc/uptime, free space as
// statvfs says (within what other writers may change meanwhile), the
// programs' sizes and SHA-256 as sha256sum gives them, and the package.
TEST(MachineFacts, FixedZoneAndThisMachinesReadings) {
    if (!std::ifstream("/usr/share/zoneinfo/Europe/Paris")) GTEST_SKIP() << "no tzdata here";
    const testing_support::ScopedEnv tz("TZ", ":Europe/Paris");  // the C library reads its own environment
    testing_support::TempDir dir;
    testing_support::make_dirs(dir / "Documents");
    testing_support::write_file(dir / "kestrow", "#!/bin/sh\nexit 0\n");
    testing_support::write_file(dir / "kestrow-tray", std::string(70000, 't'));
    auto sources = real_sources({{"TZ", ":Europe/Paris"}}, dir / "Documents", dir.path(), "2.4.1-1");
    sources.now = 1782900000;  // 2026-07-01 10:00:00 UTC: summer time
    const auto before = uptime_now();
    milliseconds budget{10000};
    const auto facts = machine_facts(sources, budget);
    const auto after = uptime_now();
    EXPECT_EQ(facts.time_zone, "Europe/Paris");
    ASSERT_TRUE(facts.utc_offset);
    EXPECT_EQ(utc_offset_text(*facts.utc_offset), "+02:00");
    ASSERT_TRUE(facts.uptime_seconds) << facts.uptime_error;
    EXPECT_GE(*facts.uptime_seconds, before);
    EXPECT_LE(*facts.uptime_seconds, after);
    struct statvfs fs {};
    ASSERT_EQ(::statvfs((dir / "Documents").c_str(), &fs), 0);
    const double free = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
    ASSERT_TRUE(facts.documents_free_bytes) << facts.documents_error;
    EXPECT_NEAR(static_cast<double>(*facts.documents_free_bytes), free, 1024.0 * 1024 * 1024);
    ASSERT_EQ(facts.programs.size(), 4u);
    for (const auto& program : facts.programs) {
        const bool there = program.name == "kestrow" || program.name == "kestrow-tray";
        EXPECT_EQ(program.present, there) << program.name;
        if (!there) continue;
        const auto sum = testing_support::run_program({"/usr/bin/sha256sum", dir / program.name}, {});
        EXPECT_EQ(program.sha256, sum.out.substr(0, 64)) << program.name;
        EXPECT_EQ(program.size, program.name == "kestrow" ? 17u : 70000u);
    }
    EXPECT_EQ(facts.package, "2.4.1-1");
    const std::string text = machine_facts_text(facts);
    EXPECT_NE(text.find("time zone: Europe/Paris, UTC offset +02:00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("package kestrow: 2.4.1-1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("program kestrow-core: not there\n"), std::string::npos) << text;
    EXPECT_NE(text.find("program kestrow-tray: 70000 bytes, modified "), std::string::npos) << text;
    EXPECT_EQ(text.find("journal:"), std::string::npos) << text;
}

// What TZ and /etc/localtime give as the zone's name, and when the C
// library is asked for the offset at all: never when TZ names a FIFO, which
// it would open and wait on.
TEST(MachineFacts, ZoneNamesAndWhenTheOffsetIsAsked) {
    testing_support::TempDir dir;
    testing_support::make_dirs(dir / "zoneinfo/America");
    testing_support::write_file(dir / "zoneinfo/America/New_York", "TZif");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const bool localtime_regular = sys::is_regular_file_now("/etc/localtime");
    const struct {
        std::optional<std::string> tz;
        std::string localtime_link;  // empty: /etc/localtime is no link
        std::optional<std::string> zone;
        bool offset_asked;
    } cases[] = {
        // TZ unset: the C library reads /etc/localtime, when it is a plain file.
        {std::nullopt, "/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo", localtime_regular},
        {std::nullopt, "../usr/share/zoneinfo/posix/Europe/Oslo", "Europe/Oslo", localtime_regular},
        {std::nullopt, "", std::nullopt, localtime_regular},
        {"America/New_York", "/usr/share/zoneinfo/Asia/Tokyo", "America/New_York", true},
        {":America/New_York", "", "America/New_York", true},
        {dir / "zoneinfo/America/New_York", "", "America/New_York", true},
        {"EST5EDT,M3.2.0,M11.1.0", "/usr/share/zoneinfo/Asia/Tokyo", std::nullopt, false},
        {dir / "fifo", "/usr/share/zoneinfo/Asia/Tokyo", std::nullopt, false},
        {":" + (dir / "fifo"), "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env = {{"TZDIR", dir / "zoneinfo"}};
        if (c.tz) env["TZ"] = *c.tz;
        auto sources = real_sources(env, dir.path(), dir.path());
        sources.read_link = [&c](const sys::Path&) -> sys::Result<sys::Path> {
            if (c.localtime_link.empty()) return sys::Error::from_os(EINVAL);
            return sys::Path(c.localtime_link);
        };
        sources.read_text = [](const sys::Path& path, std::size_t limit) { return sys::read_bounded_text(path == "/etc/timezone" ? "/nonexistent" : path, limit); };
        bool asked = false;
        sources.local_offset = [&asked](std::int64_t) -> std::optional<long> {
            asked = true;
            return -18000;
        };
        milliseconds budget{10000};
        const auto facts = machine_facts(sources, budget);
        const std::string what = c.tz.value_or("(unset)") + " / " + c.localtime_link;
        EXPECT_EQ(facts.time_zone, c.zone) << what;
        EXPECT_EQ(asked, c.offset_asked) << what;
        EXPECT_EQ(facts.utc_offset.has_value(), c.offset_asked) << what;
    }
}

// The proxy in effect for 127.0.0.1, its credentials never kept; whether
// no_proxy leaves 127.0.0.1 out; and the sudo cases of the journal.
TEST(MachineFacts, ProxyAndRoot) {
    const struct {
        std::map<std::string, std::string> env;
        std::optional<std::string> address;
        bool exempt;
    } proxies[] = {
        {{}, std::nullopt, false},
        {{{"http_proxy", "http://ana:s3cret@proxy.example:3128"}}, "proxy.example:3128", false},
        {{{"HTTP_PROXY", "http://10.0.0.1:8080"}, {"no_proxy", "localhost,127.0.0.1"}}, "10.0.0.1:8080", true},
        {{{"all_proxy", "http://u:p@10.0.0.2:80"}, {"NO_PROXY", "localhost"}}, "10.0.0.2:80", false},
    };
    testing_support::TempDir dir;
    for (const auto& c : proxies) {
        milliseconds budget{10000};
        const auto facts = machine_facts(real_sources(c.env, dir.path(), dir.path()), budget);
        ASSERT_EQ(facts.proxy.has_value(), c.address.has_value()) << c.address.value_or("none");
        if (!facts.proxy) continue;
        EXPECT_EQ(facts.proxy->address, *c.address);
        EXPECT_EQ(facts.proxy->exempts_loopback, c.exempt) << *c.address;
        const std::string text = machine_facts_text(facts);
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        EXPECT_EQ(text.find("ana"), std::string::npos) << text;
    }
    const struct {
        unsigned euid;
        bool sudo_uid;
        std::optional<unsigned> home_owner;
        bool as_root;
    } roots[] = {
        {1000, false, 1000u, false}, {0, false, 0u, false}, {0, true, 0u, true}, {0, false, 1000u, true},
        {1000, true, 1000u, false},
    };
    for (const auto& c : roots) {
        std::map<std::string, std::string> env;
        if (c.sudo_uid) env["SUDO_UID"] = "1000";
        auto sources = real_sources(env, dir.path(), dir.path());
        sources.euid = c.euid;
        sources.home_owner = c.home_owner;
        milliseconds budget{10000};
        const auto facts = machine_facts(sources, budget);
        EXPECT_EQ(facts.journal_as_root, c.as_root) << c.euid << " " << c.sudo_uid;
        EXPECT_EQ(machine_facts_text(facts).find("journal: read as root") != std::string::npos, c.as_root);
    }
}

// The port's listener: the sockets are looked up once, and only the
// sockets found are handed on to find their holder. Only a process of the
// running user's (the real uid) is named, in system.txt and summary.json
// alike; another account's, which root sees, is told without its pid or
// name, also when root runs for another user's HOME.
TEST(MachineFacts, PortListenerAndItsHolder) {
    using nlohmann::json;
    const json unnamed = {{"pid", nullptr}, {"name", nullptr}};
    const struct {
        unsigned uid;
        std::vector<std::uint64_t> sockets;
        std::vector<sys::PortListener> holders;
        std::string line;
        json summary;
    } cases[] = {
        {1000, {}, {{9, "never asked", 1000}}, "listener on 127.0.0.1:24802: none\n", nullptr},
        {1000, {5, 6}, {{77, "kestrow-core", 1000}, {78, "other", 1000}},
         "listener on 127.0.0.1:24802: pid 77 (kestrow-core)\n", {{"pid", 77}, {"name", "kestrow-core"}}},
        {1000, {5}, {{77, "", 1000}}, "listener on 127.0.0.1:24802: pid 77, its name not shown to this user\n",
         {{"pid", 77}, {"name", nullptr}}},
        {1000, {5}, {}, "listener on 127.0.0.1:24802: something listens, but no process shown to this user holds it\n",
         unnamed},
        {1000, {5}, {{77, "kestrow-core", std::nullopt}},  // gone before its owner was seen
         "listener on 127.0.0.1:24802: something listens, but no process shown to this user holds it\n", unnamed},
        {0, {5}, {{15374, "secretlistener", 1000}}, "listener on 127.0.0.1:24802: a process of another account holds it\n",
         unnamed},
        {1000, {5}, {{15374, "secretlistener", 0}},
         "listener on 127.0.0.1:24802: a process of another account holds it\n", unnamed},
        {0, {5, 6}, {{15374, "secretlistener", 1000}, {77, "kestrow-core", 0}},
         "listener on 127.0.0.1:24802: pid 77 (kestrow-core)\n", {{"pid", 77}, {"name", "kestrow-core"}}},
    };
    testing_support::TempDir dir;
    for (const auto& c : cases) {
        auto sources = real_sources({}, dir.path(), dir.path());
        sources.uid = c.uid;
        sources.euid = c.uid;
        sources.home_owner = 1000;
        std::vector<std::uint16_t> ports;
        std::vector<std::vector<std::uint64_t>> handed;
        sources.listening_sockets = [&](std::uint16_t port) {
            ports.push_back(port);
            return c.sockets;
        };
        sources.listeners = [&](const std::vector<std::uint64_t>& inodes) {
            handed.push_back(inodes);
            return c.holders;
        };
        milliseconds budget{10000};
        const auto facts = machine_facts(sources, budget);
        const std::string text = machine_facts_text(facts);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_EQ(text.find("15374"), std::string::npos) << text;
        EXPECT_EQ(text.find("secretlistener"), std::string::npos) << text;
        EXPECT_EQ(facts.port_listened, !c.sockets.empty()) << c.line;
        EXPECT_EQ(ports, std::vector<std::uint16_t>{24802}) << c.line;
        EXPECT_EQ(handed, c.sockets.empty() ? std::vector<std::vector<std::uint64_t>>{}
                                            : std::vector<std::vector<std::uint64_t>>{c.sockets})
            << c.line;
        const std::vector<DiagnosticResult> results;
        const std::vector<EntryRecord> records;
        const auto summary = json::parse(summary_json({"0.1.0", &results, &records, &facts, {"whole", nullptr}}));
        EXPECT_EQ(summary["facts"]["port_24802"], c.summary) << c.line;
    }
}

// Days to dates across leap years, centuries and the epoch's far side.
TEST(MachineFacts, Iso8601Utc) {
    EXPECT_EQ(iso8601_utc(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(iso8601_utc(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(iso8601_utc(1797582000), "2026-12-18T08:20:00Z");
    EXPECT_EQ(iso8601_utc(4107542399), "2100-02-28T23:59:59Z");
    EXPECT_EQ(iso8601_utc(4107542400), "2100-03-01T00:00:00Z");
    EXPECT_EQ(iso8601_utc(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(utc_offset_text(19800), "+05:30");
    EXPECT_EQ(utc_offset_text(-12600), "-03:30");
    EXPECT_EQ(utc_offset_text(0), "+00:00");
}

}  // namespace
}  // namespace diagnostic
