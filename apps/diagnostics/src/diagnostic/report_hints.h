#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "diagnostic/report/report_archive.h"
#include "diagnostic/user_dirs.h"
#include "sys/path.h"
#include "sys/result.h"

namespace diagnostic {

/// The report step's words for the person at the terminal, as safe text.

/// Why there is no Documents directory and how to name one. `user_dirs` is
/// the file that was read (none without a home), `as_root` whether the run
/// is root's, who is told to run the tool as the desktop user instead.
std::string no_documents_hint(NoDocuments why, const std::optional<sys::Path>& user_dirs, bool as_root);

/// Why the report could not be created at `path` in `documents`, and what to do.
std::string not_created_hint(const sys::Path& documents, const sys::Path& path, const sys::Error& error);

/// One hint for every entry emptied because its data could not be written;
/// empty when there is none.
std::string emptied_hint(const EmptiedEntries& emptied);

}  // namespace diagnostic
