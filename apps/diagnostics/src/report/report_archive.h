#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checks/diagnostic_result.h"
#include "sys/path.h"
#include "sys/pending_file.h"
#include "sys/regular_file.h"
#include "sys/text.h"
#include "sys/writable_file.h"
#include "zip/zip_time.h"
#include "zip/zip_writer.h"

namespace diagnostic {

/// The most bytes a file may hold to be an entry: entries carry no ZIP64
/// sizes. A larger one is left empty, and its data is never read.
inline constexpr std::uint64_t MAX_ENTRY_DATA = 0xFFFFFFFFu;

class Console;

/// The entries emptied because their data could not be written, by cause,
/// so that one hint at the end can say what to do.
struct EmptiedEntries {
    std::uint64_t no_space = 0;     // a full disk or quota
    std::uint64_t size_limit = 0;   // the file-size limit (ulimit -f)
    std::uint64_t too_large = 0;    // beyond what an entry holds (4 GiB)
    std::uint64_t other = 0;        // any other failure to write
    std::vector<std::string> unannounced;  // entries of the program's own, emptied without a line
    std::uint64_t total() const { return no_space + size_limit + too_large + other; }
};

/// What became of a file offered to the archive.
enum class EntryFate {
    Whole,       // copied as it was when opened
    Missing,     // its status could not be had (no such file, a link loop, no search right): no entry
    Unreadable,  // it could not be opened or read (a directory, say): empty
    Unwritten,   // its data could not be written: empty or no entry
};

/// A file offered to the archive, by its entry name, and what became of it.
struct EntryRecord {
    std::string entry_name;
    EntryFate fate = EntryFate::Whole;
    sys::ErrorKind kind = sys::ErrorKind::Other;  // why, when it is not whole
    bool yours = false;  // not opened, though it belongs to the user this runs as: its mode forbids it
    std::uint64_t bytes = 0;  // what its entry holds
};

/// What the archive asks of the system beyond creating its file: a test
/// hands in steps that fail.
struct ArchiveEnv {
    /// The pending file as the writer writes it.
    std::function<std::unique_ptr<sys::WritableFile>(sys::Fd)> file = sys::writable_file;
    /// Putting the complete archive in place.
    const sys::PlacingSteps* placing = &sys::system_placing_steps();
};

/// The diagnostic report being written: one ZIP archive, open from `open`
/// to `finish`. Every operation prints its own failures on the console and goes on.
class ReportArchive {
public:
    /// Prints "Creating report ... " and creates the archive as a pending
    /// file beside `path`; whatever lies at `path` stays until `finish` puts
    /// the complete archive in its place. When it cannot be created, the
    /// system's reason.
    static sys::Result<ReportArchive> open(const sys::Path& path, Console& console, const ArchiveEnv& env = {});

    /// Writes "diagnostic.txt": the check lines of the results, in order.
    /// Without it a report tells support nothing of the run, so when it
    /// cannot be written whole the archive is not completed: `finish` then
    /// keeps the earlier report.
    void add_results(const std::vector<DiagnosticResult>& results);

    /// Adds a directory entry; gives the writer's error for the caller to print.
    sys::Result<void> add_directory(const std::string& name);

    /// Copies a file (links followed) into the entry `entry_name`, streaming
    /// it, no further than the size it had when opened. The archive itself
    /// (a link to it, or Documents being the source directory) is left out.
    /// A file of less than a block is read whole and compressed on a worker
    /// while the next files are read; its failures are printed, in order,
    /// once its entry is written.
    void add_file(const sys::Path& source, const std::string& entry_name);
    /// add_file for `name` within the open `directory`, which lies at
    /// `directory_path` (for the messages): the directory is not looked up
    /// again. `listed_regular`: its listing showed a regular file (see
    /// sys::find_file_at).
    void add_file_at(const sys::Fd& directory, const sys::Path& directory_path, const std::string& name,
                     const std::string& entry_name, bool listed_regular = false);

    /// Adds an entry the program writes itself, with the archive's time:
    /// `produce` hands its text to the sink it is given, piece by piece, so
    /// that none of it need be held whole. It is not named on standard
    /// output: a failure to write it only empties it (what comes after is
    /// dropped), counted among the emptied entries.
    void add_generated(const std::string& entry_name, const std::function<void(const sys::TextSink&)>& produce);
    /// add_generated of a text at hand.
    void add_generated(const std::string& entry_name, const std::string& text);

    /// Writes the queued files' entries now and records what became of
    /// them (printing their failures), so that `records` is complete.
    void settle();

    /// Prints a line of the caller's own, after the failures of every file
    /// added before it: every line about the report goes through here.
    void say(const std::string& line);

    /// The entries emptied so far ("Can't write file"), by cause.
    const EmptiedEntries& emptied() const { return emptied_; }
    /// What became of every file offered so far (a queued or closed one
    /// once it is written: all of them after `finish`), the archive itself
    /// left out.
    const std::vector<EntryRecord>& records() const { return records_; }
    /// The records, handed over: the archive holds none afterwards.
    std::vector<EntryRecord> take_records() {
        std::vector<EntryRecord> taken;
        taken.swap(records_);
        return taken;
    }

    /// Completes the archive, renames it over `path` and prints where it was
    /// saved; or prints why not, and removes it, keeping what lay at `path`.
    /// Whether it was saved. Saved but not known to be on disk (the
    /// directory could not be synced) counts as saved, with a hint; so does
    /// an archive that only the second attempt completed, after "Error
    /// during saving archive" (nothing more is printed for it).
    bool finish();

private:
    ReportArchive(sys::PendingFile pending, sys::Fd fd, sys::Path path, Console& console, const ArchiveEnv& env);

    /// Adds what one look at a source found, shown as `shown`.
    void add_found(sys::Result<sys::FoundFile> found, const std::string& shown, const std::string& entry_name);
    /// Copies `size` bytes of `file` into the open entry; false (with the
    /// message printed and the entry empty) when that fails.
    bool copy_data(sys::RegularFile& file, std::uint64_t size, const std::string& shown, const std::string& entry_name);
    /// Notes what became of the file of `entry_name`.
    void record(std::string entry_name, EntryFate fate, sys::ErrorKind kind = sys::ErrorKind::Other,
                bool yours = false, std::uint64_t bytes = 0);
    /// Reads a file of less than a block whole and queues it for a worker;
    /// false, with nothing printed, when it must take the streaming path
    /// instead (which reports what went wrong as it always has).
    bool queue_whole_file(sys::RegularFile& file, const std::string& entry_name, const zip::ZipDateTime& modified,
                          const std::string& shown);
    /// Says, after the queued and closed files' failures, that the entry of `shown`
    /// could not be written, recorded and counted as cannot_write does.
    void say_cannot_write(const std::string& shown, const std::string& entry_name, const sys::Error& error);
    /// Records the entry of `shown` as unwritten, counts it as emptied by
    /// `error`, and gives the line that says so.
    std::string cannot_write(const std::string& shown, const std::string& entry_name, const sys::Error& error);
    /// Prints the failures of the queued and closed files whose entries the
    /// writer has written by now: the one place where they are told, in
    /// their order.
    void report_outcomes();

    std::unique_ptr<zip::ZipWriter> writer_;
    std::unique_ptr<sys::PendingFile> pending_;
    std::optional<struct stat> archive_;  // the file being written, so it is never copied into itself
    sys::Path path_;
    zip::ZipDateTime created_;  // the summary's and the directory's time: the archive's creation (UTC)
    Console* console_;
    const sys::PlacingSteps* steps_;
    std::optional<sys::Error> summary_error_;  // why "diagnostic.txt" is not whole, if it is not
    zip::Bytes whole_;  // the file being queued
    EmptiedEntries emptied_;
    std::vector<EntryRecord> records_;
};

}  // namespace diagnostic
