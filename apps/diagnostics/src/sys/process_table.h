#pragma once
#include <optional>
#include <string>
#include <vector>

namespace sys {

/// The kernel command names (the "comm" field, at most 15 bytes) of every
/// process, read afresh from /proc. Threads are not listed; entries that
/// vanish or cannot be read are left out.
std::vector<std::string> process_names();

/// The command name from the text of /proc/<pid>/stat: the bytes between the
/// first "(" and the last ")"; none when the text has no such pair.
std::optional<std::string> command_name_from_stat(const std::string& stat_text);

}  // namespace sys
