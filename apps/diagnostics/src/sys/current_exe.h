#pragma once
#include "sys/path.h"
#include "sys/result.h"

namespace sys {

/// The absolute path of the running program as the kernel knows it
/// (/proc/self/exe, links resolved), or why it cannot be read.
Result<Path> current_exe();

/// The target of a symbolic link, or why it cannot be read.
Result<Path> read_link(const Path& link);

}  // namespace sys
