#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostic/diagnostic_result.h"
#include "diagnostic/report/zip/zip_time.h"
#include "diagnostic/report/zip/zip_writer.h"
#include "sys/path.h"
#include "sys/pending_file.h"
#include "sys/regular_file.h"

namespace diagnostic {

/// The options an entry is started with. File entries are deflated and
/// directory entries stored, always.
struct EntryOptions {
    std::optional<int> level;                  // unset: deflate's default, 6
    zip::ZipDateTime modified;                    // UTC
    std::optional<std::uint32_t> permissions;  // unset: 0100644 for files, 040755 for directories
};

/// The diagnostic report being written: one ZIP archive, open from `create`
/// to `finish`. Every operation prints its own failures to `out` and goes on.
class ReportArchive {
public:
    /// Prints "Creating report ... " and creates the archive as a pending
    /// file beside `path`; whatever lies at `path` stays until `finish` puts
    /// the complete archive in its place. When it cannot be created, the
    /// system's reason.
    static sys::Result<ReportArchive> open(const sys::Path& path, std::FILE* out = stdout);

    /// Writes "diagnostic.txt": the check lines of the results, in order.
    void add_results(const std::vector<DiagnosticResult>& results);

    /// Adds a directory entry; gives the writer's error for the caller to print.
    sys::Result<void> add_directory(const std::string& name);

    /// Copies a file (links followed) into the entry `entry_name`, streaming
    /// it, no further than the size it had when opened. The archive itself
    /// (a link to it, or Documents being the source directory) is left out.
    void add_file(const sys::Path& source, const std::string& entry_name);

    /// Completes the archive, renames it over `path` and prints where it was
    /// saved; or prints why not, and removes it, keeping what lay at `path`.
    /// Whether it was saved.
    bool finish();

private:
    ReportArchive(sys::PendingFile pending, sys::Fd fd, sys::Path path, std::FILE* out);

    /// Copies `size` bytes of `file` into the open entry; false (with the
    /// message printed and the entry empty) when that fails.
    bool copy_data(sys::RegularFile& file, std::uint64_t size, const std::string& shown);

    std::unique_ptr<zip::ZipWriter> writer_;
    std::unique_ptr<sys::PendingFile> pending_;
    dev_t archive_device_ = 0;  // the file being written, so it is never copied into itself
    ino_t archive_inode_ = 0;
    sys::Path path_;
    EntryOptions options_;
    std::FILE* out_;
};

}  // namespace diagnostic
