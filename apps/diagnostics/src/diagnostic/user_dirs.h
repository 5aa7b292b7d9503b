#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include "sys/path.h"

namespace diagnostic {

/// A line of user-dirs.dirs longer than this is unusable: far beyond any
/// path the system can open (PATH_MAX is 4096), escapes included.
constexpr std::size_t MAX_USER_DIRS_LINE = 64 * 1024;

/// Why a user-directories file names no Documents directory.
enum class NoDocuments {
    NoHome,       // no home directory is known, so no file either
    NoFile,       // it cannot be read as a regular file (missing, say)
    NoLine,       // it has no XDG_DOCUMENTS_DIR line
    Unquoted,     // the value is not in double quotes
    Unsupported,  // quoted, but neither "$HOME/..." nor absolute ("~/Documents", say), or disabled
};

/// What a user-directories file says of Documents: the directory, or why none.
struct DocumentsLookup {
    std::optional<sys::Path> directory;
    NoDocuments why = NoDocuments::NoLine;  // of the first XDG_DOCUMENTS_DIR line, when none is usable
};

/// As documents_from_user_dirs_file, with the reason when there is none.
DocumentsLookup lookup_documents(const sys::Path& file, const sys::Path& home);

/// The Documents directory that an XDG "user-dirs.dirs" file names: the
/// first line XDG_DOCUMENTS_DIR="..." whose value is "$HOME/..." (joined to
/// `home`) or absolute, with backslash escapes undone. Read line by line;
/// a file that cannot be read names none.
std::optional<sys::Path> documents_from_user_dirs_file(const sys::Path& file, const sys::Path& home);

/// The Documents directory that one line of that file names, or none. A
/// line holding a NUL byte is unusable: no path can contain one.
std::optional<sys::Path> documents_from_user_dirs_line(std::string_view line, const sys::Path& home);

}  // namespace diagnostic
