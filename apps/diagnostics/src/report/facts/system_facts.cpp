#include "report/facts/system_facts.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <new>
#include <string_view>
#include <utility>

#include "checks/product.h"
#include "sys/civil_time.h"
#include "sys/env.h"
#include "sys/password_database.h"
#include "sys/regular_file.h"
#include "sys/text.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

using std::chrono::milliseconds;

// Properties of the unit, in the order they are listed.
constexpr const char* kUnitProperties[] = {"LoadState",    "ActiveState", "SubState",
                                           "Result",       "ExecMainStatus", "NRestarts",
                                           "FragmentPath", "ActiveEnterTimestamp", "InactiveEnterTimestamp"};
// An os-release file is a few hundred bytes; anything past this is not one.
constexpr std::size_t kMaxOsRelease = 64 * 1024;
constexpr std::size_t kWordsOfASystemctl = 64 * 1024;

std::string line(const std::string& name, const std::string& value) {
    return name + ": " + sys::display_text(value) + "\n";
}

std::string unknown(const std::string& name, const std::string& why) {
    return name + ": unknown (" + sys::display_text(why) + ")\n";
}

/// A file read whole, up to `limit` bytes.
sys::Result<std::string> read_small_file(const sys::Path& path, std::size_t limit) {
    auto file = sys::RegularFile::open(path);
    if (!file) return file.error();
    std::string text(std::min<std::size_t>(static_cast<std::size_t>(file->info().st_size), limit), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const auto n = file->read(text.data() + got, text.size() - got);
        if (!n) return n.error();
        if (*n == 0) break;
        got += *n;
    }
    text.resize(got);
    return text;
}

}  // namespace

std::optional<sys::BoundedRun> run_within(const sys::BoundedRunner& run, const sys::MonotonicClock& clock,
                                          const std::vector<std::string>& argv, std::size_t max_output,
                                          milliseconds& budget, milliseconds& limit) {
    limit = std::min(CHILD_TIME_LIMIT, budget);
    if (limit.count() <= 0) return std::nullopt;
    const auto started = clock();
    auto answer = run(argv, limit, max_output);
    budget -= std::min(budget, std::chrono::duration_cast<milliseconds>(clock() - started));
    return answer;
}

namespace {

std::string distribution(const FactSources& sources) {
    std::vector<std::string> tried;
    for (const auto& path : sources.os_release_files) {
        const auto text = read_small_file(path, kMaxOsRelease);
        if (text) {
            if (auto name = pretty_name(*text)) return line("distribution", *name);
            return unknown("distribution", path + " has no PRETTY_NAME");
        }
        tried.push_back(path + ": " + text.error().reason());
    }
    return unknown("distribution", tried.empty() ? std::string("no os-release file is known") : sys::join(tried, ", "));
}

std::string kernel(const FactSources& sources) {
    const auto name = sources.kernel();
    if (!name) return unknown("kernel", "uname: " + name.error().reason());
    return line("kernel", name->system + " " + name->release + " " + name->machine);
}

std::string session(const FactSources& sources) {
    std::string text;
    for (const char* name : {"XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) {
        const auto value = sources.env(name);
        text += value ? line(name, *value) : std::string(name) + ": not set\n";
    }
    // Whether they are set is what tells X11 from Wayland; their values name nothing useful.
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"})
        text += std::string(name) + (sources.env(name) ? ": set\n" : ": not set\n");
    return text;
}

std::string locale(const FactSources& sources) {
    const std::string name = sys::character_locale_name(sources.env);
    const auto codeset = sources.locale_codeset(name);
    if (!codeset) return line("locale", name + " (not installed here: the C locale is used)");
    return line("locale", name + " (character set " + *codeset + ")");
}

std::string systemd_version(const FactSources& sources, milliseconds& budget) {
    milliseconds limit{};
    const auto run =
        run_within(sources.run, sources.clock, {"systemctl", "--version"}, kWordsOfASystemctl, budget, limit);
    if (!run) return unknown("systemd", "no time was left to ask systemctl");
    if (const auto failed = run->failure("systemctl --version", limit)) return unknown("systemd", *failed);
    const std::string first = run->output.substr(0, run->output.find('\n'));
    if (first.empty()) return unknown("systemd", "systemctl --version said nothing");
    return line("systemd", first);
}

std::string unit_state(const FactSources& sources, milliseconds& budget) {
    std::vector<std::string> argv = {"systemctl", "--user", "show", SERVICE_UNIT};
    for (const char* property : kUnitProperties) argv.push_back(std::string("-p") + property);
    milliseconds limit{};
    const auto run = run_within(sources.run, sources.clock, argv, kWordsOfASystemctl, budget, limit);
    std::optional<std::string> failed =
        run ? run->failure("systemctl --user show", limit) : std::string("no time was left to ask systemctl");
    std::map<std::string, std::string> values;
    if (!failed) {
        std::size_t at = 0;
        while (at < run->output.size()) {
            const auto end = std::min(run->output.find('\n', at), run->output.size());
            const std::string entry = run->output.substr(at, end - at);
            if (const auto equals = entry.find('='); equals != std::string::npos)
                values.emplace(entry.substr(0, equals), entry.substr(equals + 1));
            at = end + 1;
        }
    }
    std::string text;
    for (const char* property : kUnitProperties) {
        const std::string name = std::string(SERVICE_UNIT) + " " + property;
        if (failed) {
            text += unknown(name, *failed);
        } else if (const auto found = values.find(property); found != values.end()) {
            text += line(name, found->second);
        } else {
            text += unknown(name, "systemctl did not say");
        }
    }
    return text;
}

std::string processes(const FactSources& sources) {
    const auto found = sources.processes();
    if (found.empty()) return "processes named kestrow*: none\n";
    std::string text;
    std::size_t others = 0;
    for (const auto& process : found) {
        // Other accounts' processes are theirs: counted, never described.
        if (!process.uid || *process.uid != sources.uid) {
            ++others;
            continue;
        }
        std::string value = "pid " + std::to_string(process.pid);
        value += process.uid ? ", uid " + std::to_string(*process.uid) : std::string(", uid unknown");
        value += process.started ? ", started " + utc_time(*process.started) : std::string(", start unknown");
        if (process.program)
            value += ", program " + *process.program;
        else
            value += ", program unknown (" + (process.program_error ? process.program_error->reason() : "") + ")";
        text += line("process " + process.name, value);
    }
    if (others > 0) text += line("processes named kestrow* of other accounts", std::to_string(others));
    return text;
}

}  // namespace

std::optional<std::string> pretty_name(const std::string& os_release) {
    constexpr std::string_view kKey = "PRETTY_NAME=";
    std::size_t at = 0;
    while (at < os_release.size()) {
        auto end = os_release.find('\n', at);
        if (end == std::string::npos) end = os_release.size();
        std::string_view entry(os_release.data() + at, end - at);
        at = end + 1;
        if (entry.substr(0, kKey.size()) != kKey) continue;
        entry.remove_prefix(kKey.size());
        while (!entry.empty() && (entry.back() == '\r' || entry.back() == ' ' || entry.back() == '\t'))
            entry.remove_suffix(1);
        if (entry.empty() || (entry.front() != '"' && entry.front() != '\'')) return std::string(entry);
        // Shell quoting: within double quotes a backslash escapes $ " \ and `.
        const char quote = entry.front();
        std::string value;
        for (std::size_t i = 1; i < entry.size(); ++i) {
            const char c = entry[i];
            if (c == quote) break;
            if (quote == '"' && c == '\\' && i + 1 < entry.size() &&
                std::string_view("$\"\\`").find(entry[i + 1]) != std::string_view::npos)
                value += entry[++i];
            else
                value += c;
        }
        return value;
    }
    return std::nullopt;
}

std::string utc_time(std::int64_t seconds) {
    return sys::utc_text(seconds).value_or("unknown");
}

FactSources system_fact_sources(sys::BoundedRunner run) {
    FactSources sources;
    sources.version = KESTROW_VERSION;
    sources.os_release_files = {"/etc/os-release", "/usr/lib/os-release"};
    sources.env = [](const char* name) { return sys::env_var(name); };
    sources.kernel = sys::kernel_name;
    sources.locale_codeset = sys::locale_codeset;
    sources.run = std::move(run);
    sources.clock = sys::steady_now;
    sources.processes = [] { return sys::processes_named(PROCESS_PREFIX); };
    sources.now = static_cast<std::int64_t>(std::time(nullptr));
    sources.uid = sys::real_user_id();
    return sources;
}

std::string system_facts(const FactSources& sources, milliseconds& budget) {
    std::string text = line("kestrow-diagnostics", sources.version);
    text += distribution(sources);
    text += kernel(sources);
    text += session(sources);
    text += locale(sources);
    text += systemd_version(sources, budget);
    text += unit_state(sources, budget);
    text += processes(sources);
    text += line("run time", utc_time(sources.now));
    text += line("run uid", std::to_string(sources.uid));
    text += line("run as root", sources.uid == 0 ? "yes" : "no");
    return text;
}

void write_system_facts(const std::function<FactSources()>& sources, milliseconds& budget, const sys::TextSink& write) {
    std::string text;
    try {
        text = system_facts(sources(), budget);
    } catch (const std::bad_alloc&) {
        write("system facts: unknown (not enough memory to gather them)\n");
        return;
    }
    write(text);
}

}  // namespace diagnostic
