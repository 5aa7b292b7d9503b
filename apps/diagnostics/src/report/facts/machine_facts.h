#pragma once
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "checks/product.h"
#include "report/facts/system_facts.h"
#include "sys/env.h"
#include "sys/machine_state.h"
#include "sys/monotonic_clock.h"
#include "sys/path.h"
#include "sys/port_listener.h"
#include "sys/result.h"

namespace diagnostic {

/// Where the facts that support asks after the first ones come from; the
/// real ones are `machine_fact_sources()`, a test hands in its own.
struct MachineFactSources {
    sys::EnvLookup env;
    std::function<sys::Result<sys::Path>(const sys::Path&)> read_link;                  // /etc/localtime
    std::function<sys::Result<std::string>(const sys::Path&, std::size_t)> read_text;  // bounded, regular files only
    std::function<sys::Result<struct stat>(const sys::Path&)> file_status;             // links followed
    std::function<bool(const sys::Path&)> is_regular_file;                             // without blocking on a FIFO
    std::function<std::optional<long>(std::int64_t)> local_offset;                     // seconds east of UTC
    std::function<sys::Result<std::uint64_t>(const sys::Path&)> available_bytes;
    std::function<std::vector<std::uint64_t>(std::uint16_t)> listening_sockets;        // their inodes, of 127.0.0.1:port
    std::function<std::vector<sys::PortListener>(const std::vector<std::uint64_t>&)> listeners;  // holding them
    std::function<sys::Result<std::string>(const sys::Path&)> sha256;                  // never runs the file
    sys::BoundedRunner run;
    sys::MonotonicClock clock = sys::steady_now;  // times `run`'s child against the budget
    std::optional<sys::Path> documents;          // the Documents directory, if there is one
    std::optional<sys::Path> program_directory;  // where the product's programs are looked for
    std::vector<std::string> programs;           // their names
    std::int64_t now = 0;                        // seconds since the epoch
    unsigned uid = 0, euid = 0;
    std::optional<unsigned> home_owner;          // the owner of HOME, if it can be seen
};

/// The proxy that plain HTTP to 127.0.0.1 would go through, no_proxy aside.
struct ProxyFact {
    std::string variable;   // which variable names it
    std::string address;    // host:port, never credentials; empty when unreadable
    bool exempts_loopback = false;  // no_proxy (else NO_PROXY) leaves 127.0.0.1 out
};

/// A product program beside this tool, looked at, never run.
struct ProgramFact {
    std::string name;
    bool present = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;            // seconds since the epoch
    std::optional<std::string> sha256;    // lower-case hex
    std::string sha256_error;             // why there is none, when present
};

/// Facts that support asks after the distribution and the service: the
/// clock, the disk, the proxy, the port, the product's files and package.
/// A fact that cannot be had is none, with why where a person is told it.
struct MachineFacts {
    std::int64_t now = 0;
    std::optional<long> utc_offset;              // seconds east
    std::optional<std::string> time_zone;        // IANA name
    std::optional<std::uint64_t> uptime_seconds;
    std::string uptime_error;
    std::optional<std::uint64_t> documents_free_bytes;
    std::string documents_error;
    std::optional<ProxyFact> proxy;
    bool port_listened = false;                  // something listens on 127.0.0.1:24802
    std::optional<sys::PortListener> port_holder;  // only a process of the running user's (the real uid)
    bool port_held_by_other_account = false;       // a process of another account holds it, not named
    std::vector<ProgramFact> programs;
    std::optional<std::string> package;          // the product's package version
    std::string package_error;
    bool journal_as_root = false;                // run as root for another account (sudo)
};

/// The real sources: the environment, /etc/localtime, /proc, the kernel's
/// socket diagnostics, statvfs of
/// `documents`, the programs in `program_directory`, and `run` for dpkg-query.
MachineFactSources machine_fact_sources(sys::BoundedRunner run, std::optional<sys::Path> documents,
                                        std::optional<sys::Path> program_directory,
                                        std::vector<std::string> programs);

/// Gathers the facts; the one child (dpkg-query) takes its time from `budget`.
MachineFacts machine_facts(const MachineFactSources& sources, std::chrono::milliseconds& budget);

/// The same facts for system.txt: one "name: value" line each, in plain words.
std::string machine_facts_text(const MachineFacts& facts);

/// The IANA zone name that TZ gives (":Europe/Paris", a path under a
/// zoneinfo directory), else the one /etc/localtime links to, else the
/// first line of /etc/timezone; none when none of them names one.
std::optional<std::string> time_zone_name(const MachineFactSources& sources);

/// `seconds` since the epoch as UTC ISO 8601: "2026-12-18T09:30:00Z".
std::string iso8601_utc(std::int64_t seconds);

/// An offset east of UTC as ISO 8601 writes it: "+01:00", "-03:30".
std::string utc_offset_text(long seconds_east);

}  // namespace diagnostic
