#pragma once
#include <optional>

#include "diagnostic/user_dirs.h"
#include "sys/path.h"

namespace diagnostic {

/// HOME when set and not empty, else the password database's home field
/// for the real user (an empty field counts as none).
std::optional<sys::Path> home_directory();

/// An absolute XDG_CONFIG_HOME, else home / ".config".
std::optional<sys::Path> config_home();

/// config home / "Kestrow" / file_name; without a config home, prints
/// "error: config dir not found" on standard output and gives the empty path.
sys::Path settings_path(const sys::Path& file_name);

/// The XDG user-directories file: config home / "user-dirs.dirs".
std::optional<sys::Path> user_dirs_file();

/// The Documents directory from the XDG user-directories file, or none.
std::optional<sys::Path> documents_directory();

/// As documents_directory, with the reason when there is none.
DocumentsLookup find_documents();

/// The report's file name in the Documents directory.
constexpr char ARCHIVE_NAME[] = "kestrow-diagnostic.zip";

/// documents / ARCHIVE_NAME
sys::Path archive_path(const sys::Path& documents);

/// home / ".local/state/Kestrow"; without a home, prints
/// "error: home dir not found" on standard output and gives the empty path.
sys::Path log_directory();

}  // namespace diagnostic
