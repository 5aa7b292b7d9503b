#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include "sys/path.h"
#include "sys/result.h"

namespace diagnostic {

/// A line of user-dirs.dirs longer than this is unusable: far beyond any
/// path the system can open (PATH_MAX is 4096), escapes included.
constexpr std::size_t MAX_USER_DIRS_LINE = 64 * 1024;

/// Why a user-directories file names no Documents directory.
enum class NoDocuments {
    NoHome,       // no home directory is known, so no file either
    NoFile,       // there is no such file
    Unreadable,   // it cannot be opened or read as a regular file
    NoLine,       // it has no XDG_DOCUMENTS_DIR line
    Unquoted,     // the value is not in double quotes
    CarriageReturn,  // the line ends in CR LF (written on Windows, say): the value ends in a CR
    Unsupported,  // quoted, but neither "$HOME/..." nor absolute ("~/Documents", say), or disabled
};

/// The Documents directory that an XDG "user-dirs.dirs" file names: the
/// first line XDG_DOCUMENTS_DIR="..." whose value is "$HOME/..." (joined to
/// `home`) or absolute, with backslash escapes undone; read line by line.
/// When none is usable, why: of the first XDG_DOCUMENTS_DIR line, if any.
sys::Result<sys::Path, NoDocuments> lookup_documents(const sys::Path& file, const sys::Path& home);

}  // namespace diagnostic
