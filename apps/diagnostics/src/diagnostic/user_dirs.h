#pragma once
#include <optional>
#include <string_view>

#include "sys/path.h"

namespace diagnostic {

/// The Documents directory that the content of an XDG "user-dirs.dirs" file
/// names: the first line XDG_DOCUMENTS_DIR="..." whose value is "$HOME/..."
/// (joined to `home`) or absolute, with backslash escapes undone.
std::optional<sys::Path> documents_from_user_dirs(std::string_view content, const sys::Path& home);

/// The Documents directory that one line of that file names, or none. A
/// line holding a NUL byte is unusable: no path can contain one.
std::optional<sys::Path> documents_from_user_dirs_line(std::string_view line, const sys::Path& home);

}  // namespace diagnostic
