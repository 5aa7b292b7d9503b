#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include "sys/path.h"

namespace diagnostic {

/// A line of user-dirs.dirs longer than this is unusable: far beyond any
/// path the system can open (PATH_MAX is 4096), escapes included.
constexpr std::size_t MAX_USER_DIRS_LINE = 64 * 1024;

/// The Documents directory that an XDG "user-dirs.dirs" file names: the
/// first line XDG_DOCUMENTS_DIR="..." whose value is "$HOME/..." (joined to
/// `home`) or absolute, with backslash escapes undone. Read line by line;
/// a file that cannot be read names none.
std::optional<sys::Path> documents_from_user_dirs_file(const sys::Path& file, const sys::Path& home);

/// The Documents directory that one line of that file names, or none. A
/// line holding a NUL byte is unusable: no path can contain one.
std::optional<sys::Path> documents_from_user_dirs_line(std::string_view line, const sys::Path& home);

}  // namespace diagnostic
