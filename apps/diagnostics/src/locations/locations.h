#pragma once
#include <optional>

#include "locations/user_dirs.h"
#include "sys/path.h"
#include "sys/result.h"

namespace diagnostic {

/// A place that cannot be found, with the line the program prints for it.
struct NotFound {
    const char* message;  // "error: config dir not found", "error: home dir not found"
};

/// HOME when set and not empty, else the password database's home field
/// for the real user (an empty field counts as none).
std::optional<sys::Path> home_directory();

/// An absolute XDG_CONFIG_HOME, else home / ".config".
std::optional<sys::Path> config_home();

/// config home / "Kestrow" / file_name, or "error: config dir not found".
sys::Result<sys::Path, NotFound> settings_path(const sys::Path& file_name);

/// The XDG user-directories file: config home / "user-dirs.dirs".
std::optional<sys::Path> user_dirs_file();

/// The Documents directory from the XDG user-directories file, or why none.
sys::Result<sys::Path, NoDocuments> documents_directory();

/// The report's file name in the Documents directory.
constexpr char ARCHIVE_NAME[] = "kestrow-diagnostic.zip";

/// documents / ARCHIVE_NAME
sys::Path archive_path(const sys::Path& documents);

/// home / ".local/state/Kestrow", or "error: home dir not found".
sys::Result<sys::Path, NotFound> log_directory();

}  // namespace diagnostic
