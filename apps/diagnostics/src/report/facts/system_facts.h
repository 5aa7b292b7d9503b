#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sys/child_process.h"
#include "sys/env.h"
#include "sys/monotonic_clock.h"
#include "sys/path.h"
#include "sys/process_table.h"
#include "sys/result.h"
#include "sys/system_names.h"
#include "sys/text.h"

namespace diagnostic {

/// Where the facts about this system come from; the real ones are
/// `system_fact_sources()`, a test hands in its own.
struct FactSources {
    std::string version;                        // this tool's
    std::vector<sys::Path> os_release_files;    // the first readable one counts
    sys::EnvLookup env;
    std::function<sys::Result<sys::KernelName>()> kernel;
    std::function<std::optional<std::string>(const std::string&)> locale_codeset;
    sys::BoundedRunner run;
    sys::MonotonicClock clock = sys::steady_now;  // times `run`'s children against the budget
    std::function<std::vector<sys::ProcessEntry>()> processes;
    std::int64_t now = 0;   // seconds since the epoch
    unsigned uid = 0;       // the running user's: only their processes are described
};

/// Every child that the facts and the journal start gets at most this long,
/// and all of them together at most twice that.
constexpr std::chrono::milliseconds CHILD_TIME_LIMIT{5000};
constexpr std::chrono::milliseconds CHILDREN_TIME_LIMIT{10000};

/// The sources of a real run: /etc/os-release then /usr/lib/os-release,
/// the environment, uname(2), /proc, and `run` for systemctl.
FactSources system_fact_sources(sys::BoundedRunner run);

/// "system.txt": one "name: value" line per fact, in a fixed order, every
/// value shown with its controls escaped. A fact that cannot be had says
/// "unknown" and why, and the others follow. `budget` is the time its
/// children may take together; what they took is taken from it.
std::string system_facts(const FactSources& sources, std::chrono::milliseconds& budget);

/// Writes "system.txt" to `write`: system_facts of the sources that
/// `sources` makes, or, should memory run short while they are gathered,
/// one line that says so instead, so that the report goes on without them.
void write_system_facts(const std::function<FactSources()>& sources, std::chrono::milliseconds& budget,
                        const sys::TextSink& write);

/// Runs `argv` through `run`, keeping at most `max_output` bytes, for what
/// is left of `budget` but at most CHILD_TIME_LIMIT (given back in
/// `limit`), and takes the time it took by `clock` from `budget`. None
/// when no time is left.
std::optional<sys::BoundedRun> run_within(const sys::BoundedRunner& run, const sys::MonotonicClock& clock,
                                          const std::vector<std::string>& argv, std::size_t max_output,
                                          std::chrono::milliseconds& budget, std::chrono::milliseconds& limit);

/// PRETTY_NAME of an os-release file's text, its quoting undone; none
/// when there is no such line.
std::optional<std::string> pretty_name(const std::string& os_release);

/// The UTC calendar time of `seconds` since the epoch: "2026-12-18 09:30:00 UTC".
std::string utc_time(std::int64_t seconds);

}  // namespace diagnostic
