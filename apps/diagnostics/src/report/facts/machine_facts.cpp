#include "report/facts/machine_facts.h"

#include <cstdio>

#include "checks/ping/proxy_rules.h"
#include "sys/current_exe.h"
#include "sys/file_status.h"
#include "sys/local_time.h"
#include "sys/password_database.h"
#include "sys/sha256.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t kSmallText = 4096;
constexpr std::uint64_t kMaxHashed = 1ull << 30;   // a product program is far smaller

/// Whether `name` can be a zone name: letters, digits and "/_+-", no "..".
bool plausible_zone(const std::string& name) {
    if (name.empty() || name.size() > 255 || name.front() == '/' || name.find("..") != std::string::npos) return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
              c == '+' || c == '-'))
            return false;
    return true;
}

/// The zone name after the last "zoneinfo/" of a path, if any.
std::optional<std::string> zone_in_path(const std::string& path) {
    const auto at = path.rfind("zoneinfo/");
    if (at == std::string::npos) return std::nullopt;
    std::string name = path.substr(at + 9);
    // Debian's posix/ and right/ trees hold the same zones.
    for (const char* tree : {"posix/", "right/"})
        if (name.compare(0, std::char_traits<char>::length(tree), tree) == 0) name.erase(0, std::char_traits<char>::length(tree));
    if (!plausible_zone(name)) return std::nullopt;
    return name;
}

/// The offset of local time, asked of the C library only when its zone
/// file (TZ's, else /etc/localtime) is a regular file: it would open
/// whatever TZ names, a FIFO too.
std::optional<long> utc_offset(const MachineFactSources& sources) {
    const auto file = sys::zone_file(sources.env);
    if (!file || !sources.is_regular_file(*file)) return std::nullopt;
    return sources.local_offset(sources.now);
}

std::optional<std::uint64_t> leading_number(const std::string& text) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || digits == 18) break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

std::optional<ProxyFact> proxy_fact(const MachineFactSources& sources) {
    const std::string host = SERVICE_HOST;
    // The proxy in effect were no_proxy unset; whether no_proxy leaves the host out, apart.
    const sys::EnvLookup without_exemptions = [&sources](const char* name) -> std::optional<std::string> {
        const std::string n = name;
        if (n == "no_proxy" || n == "NO_PROXY") return std::nullopt;
        return sources.env(name);
    };
    const auto proxy = proxy_for(host, without_exemptions);
    if (!proxy) return std::nullopt;
    ProxyFact fact{proxy->variable, proxy->address, false};
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const auto list = sources.env(name); list && !list->empty()) {
            fact.exempts_loopback = no_proxy_exempts(host, *list);
            break;
        }
    }
    return fact;
}

void port_facts(const MachineFactSources& sources, MachineFacts& facts) {
    const auto sockets = sources.listening_sockets(SERVICE_PORT);
    facts.port_listened = !sockets.empty();
    if (!facts.port_listened) return;
    // Another account's process is counted, never named: as root every
    // process's descriptors are seen, and the report may be another user's.
    for (const auto& holder : sources.listeners(sockets)) {
        if (!holder.uid) continue;  // gone, or its owner not shown
        if (*holder.uid != sources.uid) {
            facts.port_held_by_other_account = true;
        } else {
            facts.port_holder = holder;
            facts.port_held_by_other_account = false;
            return;
        }
    }
}

std::vector<ProgramFact> program_facts(const MachineFactSources& sources) {
    std::vector<ProgramFact> found;
    for (const auto& name : sources.programs) {
        ProgramFact fact;
        fact.name = name;
        if (sources.program_directory) {
            const sys::Path path = sys::join_path(*sources.program_directory, name);
            if (const auto info = sources.file_status(path)) {
                fact.present = true;
                fact.size = static_cast<std::uint64_t>(info->st_size);
                fact.modified = static_cast<std::int64_t>(info->st_mtim.tv_sec);
                if (auto digest = sources.sha256(path))
                    fact.sha256 = std::move(*digest);
                else
                    fact.sha256_error = digest.error().reason();
            }
        }
        found.push_back(std::move(fact));
    }
    return found;
}

void package_fact(const MachineFactSources& sources, milliseconds& budget, MachineFacts& facts) {
    milliseconds limit{};
    const auto run = run_within(sources.run, sources.clock, {"dpkg-query", "-W", "-f", "${Version}", PRODUCT_PACKAGE},
                                kSmallText, budget, limit);
    if (!run) {
        facts.package_error = "no time was left to ask dpkg-query";
        return;
    }
    if (const auto failed = run->failure("dpkg-query", limit)) {
        facts.package_error = *failed;
        return;
    }
    const std::string version = run->output.substr(0, run->output.find('\n'));
    if (version.empty())
        facts.package_error = "dpkg knows the package but not an installed version";
    else
        facts.package = version;
}

std::string line(const std::string& name, const std::string& value) {
    return name + ": " + sys::display_text(value) + "\n";
}

std::string with_unit(std::uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[48];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s (%llu bytes)", value, units[unit],
                      static_cast<unsigned long long>(bytes));
    return text;
}

std::string span_text(std::uint64_t seconds) {
    const auto days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
    std::string text = days > 0 ? std::to_string(days) + " d " : std::string();
    text += std::to_string(hours) + " h " + std::to_string(minutes) + " min";
    return text + " (" + std::to_string(seconds) + " s)";
}

}  // namespace

std::optional<std::string> time_zone_name(const MachineFactSources& sources) {
    if (const auto tz = sources.env("TZ")) {
        const std::string value = !tz->empty() && tz->front() == ':' ? tz->substr(1) : *tz;
        if (!value.empty() && value.front() == '/') return zone_in_path(value);
        // A rule ("UTC0", "EST5EDT,M3.2.0,M11.1.0") names no file, and no zone.
        const auto file = sys::zone_file(sources.env);
        if (plausible_zone(value) && file && sources.is_regular_file(*file)) return value;
        return std::nullopt;
    }
    if (const auto target = sources.read_link("/etc/localtime")) return zone_in_path(*target);
    if (const auto text = sources.read_text("/etc/timezone", kSmallText)) {
        const std::string first = text->substr(0, text->find('\n'));
        if (plausible_zone(first)) return first;
    }
    return std::nullopt;
}

std::string iso8601_utc(std::int64_t seconds) {
    // "2026-12-18 09:30:00 UTC" to "2026-12-18T09:30:00Z": one calendar arithmetic for the program.
    std::string text = sys::utc_time_text(seconds);
    const auto blank = text.find(' ');
    if (blank != std::string::npos) text[blank] = 'T';
    const auto zone = text.rfind(" UTC");
    if (zone != std::string::npos) text.replace(zone, 4, "Z");
    return text;
}

std::string utc_offset_text(long seconds_east) {
    const char sign = seconds_east < 0 ? '-' : '+';
    const long magnitude = seconds_east < 0 ? -seconds_east : seconds_east;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, magnitude / 3600 % 100, magnitude % 3600 / 60);
    return text;
}

MachineFactSources machine_fact_sources(sys::BoundedRunner run, std::optional<sys::Path> documents,
                                        std::optional<sys::Path> program_directory,
                                        std::vector<std::string> programs) {
    MachineFactSources sources;
    sources.env = [](const char* name) { return sys::env_var(name); };
    sources.read_link = sys::read_link;
    sources.read_text = sys::read_bounded_text;
    sources.file_status = sys::file_status;
    sources.local_offset = sys::local_offset_seconds;
    sources.available_bytes = sys::available_bytes;
    sources.is_regular_file = sys::is_regular_file_now;
    sources.listening_sockets = [](std::uint16_t port) { return sys::loopback_listening_inodes(port); };
    sources.listeners = [](const std::vector<std::uint64_t>& inodes) { return sys::listeners_of(inodes); };
    sources.sha256 = [](const sys::Path& path) { return sys::file_sha256(path, kMaxHashed); };
    sources.run = std::move(run);
    sources.clock = sys::steady_now;
    sources.documents = std::move(documents);
    sources.program_directory = std::move(program_directory);
    sources.programs = std::move(programs);
    sources.now = static_cast<std::int64_t>(std::time(nullptr));
    sources.uid = sys::real_user_id();
    sources.euid = sys::effective_user_id();
    if (const auto home = sys::env_var("HOME"))
        if (const auto info = sys::file_status(*home)) sources.home_owner = info->st_uid;
    return sources;
}

MachineFacts machine_facts(const MachineFactSources& sources, milliseconds& budget) {
    MachineFacts facts;
    facts.now = sources.now;
    facts.utc_offset = utc_offset(sources);
    facts.time_zone = time_zone_name(sources);
    if (const auto uptime = sources.read_text("/proc/uptime", kSmallText)) {
        facts.uptime_seconds = leading_number(*uptime);
        if (!facts.uptime_seconds) facts.uptime_error = "/proc/uptime holds no number";
    } else {
        facts.uptime_error = "/proc/uptime: " + uptime.error().reason();
    }
    if (!sources.documents) {
        facts.documents_error = "there is no Documents directory";
    } else if (const auto free = sources.available_bytes(*sources.documents)) {
        facts.documents_free_bytes = *free;
    } else {
        facts.documents_error = free.error().reason();
    }
    facts.proxy = proxy_fact(sources);
    port_facts(sources, facts);
    facts.programs = program_facts(sources);
    package_fact(sources, budget, facts);
    // Under sudo the user journal asked for is root's: it holds nothing of
    // the desktop user's service.
    facts.journal_as_root =
        sources.euid == 0 && (sources.env("SUDO_UID").has_value() || (sources.home_owner && *sources.home_owner != 0));
    return facts;
}

std::string machine_facts_text(const MachineFacts& facts) {
    std::string text;
    std::string zone = facts.time_zone ? *facts.time_zone : std::string("unknown (no zone name in TZ or /etc/localtime)");
    zone += facts.utc_offset ? ", UTC offset " + utc_offset_text(*facts.utc_offset)
                             : std::string(", UTC offset unknown (TZ names no regular file)");
    text += line("time zone", zone);
    text += line("uptime", facts.uptime_seconds ? span_text(*facts.uptime_seconds) : "unknown (" + facts.uptime_error + ")");
    text += line("free space for the report in Documents", facts.documents_free_bytes
                                                              ? with_unit(*facts.documents_free_bytes)
                                                              : "unknown (" + facts.documents_error + ")");
    if (!facts.proxy)
        text += "proxy for the ping: none\n";
    else
        text += line("proxy for the ping",
                     facts.proxy->variable + " names " +
                         (facts.proxy->address.empty() ? std::string("an address that cannot be read")
                                                       : facts.proxy->address) +
                         (facts.proxy->exempts_loopback ? "; no_proxy leaves 127.0.0.1 out, so the ping goes direct"
                                                        : "; the ping goes through it"));
    const std::string port = std::string("listener on ") + SERVICE_HOST + ":" + std::to_string(SERVICE_PORT);
    if (!facts.port_listened)
        text += port + ": none\n";
    else if (facts.port_held_by_other_account)
        text += port + ": a process of another account holds it\n";
    else if (!facts.port_holder)
        text += port + ": something listens, but no process shown to this user holds it\n";
    else
        text += line(port, "pid " + std::to_string(facts.port_holder->pid) +
                               (!facts.port_holder->command.empty() ? " (" + facts.port_holder->command + ")"
                                                                    : std::string(", its name not shown to this user")));
    text += line(std::string("package ") + PRODUCT_PACKAGE,
                 facts.package ? *facts.package : "unknown (" + facts.package_error + ")");
    for (const auto& program : facts.programs) {
        if (!program.present) {
            text += "program " + sys::display_text(program.name) + ": not there\n";
            continue;
        }
        text += line("program " + program.name,
                     std::to_string(program.size) + " bytes, modified " + iso8601_utc(program.modified) + ", sha256 " +
                         (program.sha256 ? *program.sha256 : "unknown (" + program.sha256_error + ")"));
    }
    if (facts.journal_as_root)
        text += "journal: read as root (through sudo or for another account's HOME): it is root's, not the desktop "
                "user's\n";
    return text;
}

}  // namespace diagnostic
