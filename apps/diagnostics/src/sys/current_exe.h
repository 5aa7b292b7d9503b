#pragma once
#include <optional>
#include <string>

#include "sys/path.h"
#include "sys/result.h"

namespace sys {

/// The absolute path of the running program as the kernel knows it
/// (/proc/self/exe, links resolved), or why it cannot be read.
Result<Path> current_exe();

/// The directory the program was started from, as `argv0` names it: its
/// directory part when it has a slash, else the first PATH directory that
/// holds an executable of that name; none when neither tells.
std::optional<Path> started_from(const std::string& argv0);

/// The target of a symbolic link, or why it cannot be read.
Result<Path> read_link(const Path& link);

}  // namespace sys
