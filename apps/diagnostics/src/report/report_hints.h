#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "locations/user_dirs.h"
#include "report/report_archive.h"
#include "sys/path.h"
#include "sys/result.h"

namespace diagnostic {

// The report step's words for the person at the terminal, as safe text.

/// The closing line when no Documents directory is named: that no report
/// was written, why, and the one step that fixes it. `user_dirs` is the
/// file that was read (none without a home), `as_root` whether the run is
/// root's, who is told to run the tool as themselves instead.
std::string no_documents_line(NoDocuments why, const std::optional<sys::Path>& user_dirs, bool as_root);

/// The closing line when the report could not be created at `path` in
/// `documents`: that none was written, why, and the one step that fixes
/// it. `yours`: the directory belongs to the user who runs this.
std::string not_created_line(const sys::Path& documents, const sys::Path& path, const sys::Error& error, bool yours);

/// One hint for every entry emptied because its data could not be written;
/// empty when there is none.
std::string emptied_hint(const EmptiedEntries& emptied);

}  // namespace diagnostic
