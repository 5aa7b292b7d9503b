#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sys/fd.h"
#include "sys/path.h"
#include "sys/result.h"

namespace sys {

/// The names of a directory in listing order, "." and ".." left out, and
/// the error that ended the listing early, if one did.
struct Listing {
    std::vector<std::string> names;
    /// Per name: the listing showed a regular file itself (not a link), where
    /// the file system tells. Only a hint: the name may change meanwhile.
    std::vector<bool> regular;
    std::optional<Error> error;
};

/// Lists the directory at `path`; an error when it cannot be opened.
Result<Listing> list_directory(const Path& path);

/// Lists an open directory (from its start), leaving `directory` open.
Result<Listing> list_directory(const Fd& directory);

/// Opens a directory to work relative to it (O_DIRECTORY, close-on-exec).
Result<Fd> open_directory(const Path& path);

}  // namespace sys
