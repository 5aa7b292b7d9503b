#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/path.h"
#include "sys/result.h"

namespace sys {

/// The kernel command names (the "comm" field, at most 15 bytes) of every
/// process, read afresh from /proc. Threads are not listed; entries that
/// vanish or cannot be read are left out.
std::vector<std::string> process_names();

/// A process as the report describes it: no command line, no environment.
struct ProcessEntry {
    int pid = 0;
    std::string name;                     // the kernel command name
    std::optional<unsigned> uid;          // its owner
    std::optional<std::int64_t> started;  // its start, in seconds since the epoch
    std::optional<Path> program;          // the program it runs (/proc/<pid>/exe)
    std::optional<Error> program_error;   // why that could not be read
};

/// Every process whose command name begins with `prefix`, but this one,
/// read afresh from /proc in its listing order.
std::vector<ProcessEntry> processes_named(std::string_view prefix);

/// The start time field (22) of the text of /proc/<pid>/stat, in clock
/// ticks since boot; none when the text is not of that form.
std::optional<std::uint64_t> start_ticks_from_stat(const std::string& stat_text);

/// The command name from the text of /proc/<pid>/stat: the bytes between the
/// first "(" and the last ")"; none when the text has no such pair.
std::optional<std::string> command_name_from_stat(const std::string& stat_text);

}  // namespace sys
