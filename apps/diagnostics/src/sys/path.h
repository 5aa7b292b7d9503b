#pragma once
#include <optional>
#include <string>

namespace sys {

/// Paths are byte strings as the file system takes them, not text.
using Path = std::string;

/// Joins `base` and `name` the one way the tool joins paths: an absolute
/// `name` replaces `base`; an empty `base` gives `name`; otherwise one "/"
/// between them unless `base` already ends in one. Never touches the disk.
Path join_path(const Path& base, const Path& name);

/// The directory part of a path (without its last component), or none for
/// the root directory and the empty path.
std::optional<Path> parent_directory(const Path& path);

}  // namespace sys
