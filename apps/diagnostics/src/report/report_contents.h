#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/report_archive.h"
#include "sys/path.h"
#include "sys/result.h"

namespace diagnostic {

/// What a finished report holds, sorted for the person who sends it.
struct ReportContents {
    sys::Path log_directory;
    std::optional<sys::Error> log_directory_error;  // it could not be listed: no logs at all
    std::vector<EntryRecord> logs, settings, own;   // own: the tool's system.txt, journal.txt, summary.json
    bool journal_lines = false;  // journal.txt holds lines of the journal, not only a line of why not
    std::string read_as;  // the account whose rights root read the user's files with; empty: the run's own
};

/// Sorts the archive's records by the part of the report they belong to;
/// they are moved, not copied, when handed over.
ReportContents sort_contents(std::vector<EntryRecord> records, const sys::Path& log_directory,
                             std::optional<sys::Error> log_directory_error);

/// Whether nothing that support needs was left out: every log whole (and
/// the log directory read), db.json and local.json whole, the tool's own
/// entries whole. A missing kestrow.conf, which many installations never
/// write, is named but leaves the report complete; one that is there and
/// could not be copied does not.
bool is_complete(const ReportContents& contents);

/// The last line: whether the report is complete, its size when known,
/// what it holds and what was left out and why, that nothing is sent, and
/// how to look inside.
std::string closing_line(const sys::Path& path, std::optional<std::uint64_t> size, const ReportContents& contents);

/// One hint for each cause that left logs out (not a write failure: the
/// emptied-entries hint covers those); none when none was.
std::vector<std::string> left_out_hints(const ReportContents& contents);

}  // namespace diagnostic
