#pragma once
#include <optional>

#include "sys/path.h"

namespace sys {

/// The absolute path of the running program as the kernel knows it
/// (/proc/self/exe, links resolved), or none when it cannot be read.
std::optional<Path> current_exe();

/// The target of a symbolic link, or none.
std::optional<Path> read_link(const Path& link);

}  // namespace sys
