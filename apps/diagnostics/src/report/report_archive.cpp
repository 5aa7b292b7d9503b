#include "report/report_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <exception>
#include <new>
#include <utility>

#include "checks/hint_text.h"
#include "console/console.h"
#include "report/entry_names.h"
#include "sys/file_rights.h"
#include "sys/file_status.h"
#include "sys/regular_file.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

constexpr std::size_t kCopyBuffer = 64 * 1024;
constexpr std::uint64_t kMaxEntryData = MAX_ENTRY_DATA;

/// The stop line from the rename on: this run's report is in place, and
/// where to send it, as the closing line would say.
std::string saved_stop_line(const sys::Path& path) {
    return "Stopped after this run's report was saved: send " + whole(shell_word_for_path(path)) +
           " to Kestrow support.";
}

}  // namespace

ReportArchive::ReportArchive(sys::PendingFile pending, sys::Fd fd, sys::Path path, Console& console,
                             const ArchiveEnv& env)
    : writer_(std::make_unique<zip::ZipWriter>(env.file(std::move(fd)), pending.reserved())),
      pending_(std::make_unique<sys::PendingFile>(std::move(pending))),
      path_(std::move(path)),
      console_(&console),
      steps_(env.placing) {
    created_ = zip::zip_time_from_unix(static_cast<std::int64_t>(std::time(nullptr)));
}


sys::Result<ReportArchive> ReportArchive::open(const sys::Path& path, Console& console, const ArchiveEnv& env) {
    console.say("Creating report ... ");
    auto pending = sys::PendingFile::create(path);
    if (!pending) return pending.error();  // the caller says so: it decides what follows
    sys::Fd fd = pending->take_fd();
    const auto info = sys::descriptor_status(fd);
    ReportArchive archive(std::move(*pending), std::move(fd), path, console, env);
    if (info) archive.archive_ = *info;
    return archive;
}

std::string ReportArchive::cannot_write(const std::string& shown, const std::string& entry_name,
                                        const sys::Error& error) {
    record(entry_name, EntryFate::Unwritten, error.kind);
    const auto kind = error.kind;
    if (kind == sys::ErrorKind::NoSpace)
        ++emptied_.no_space;
    else if (kind == sys::ErrorKind::FileTooLarge)
        ++emptied_.size_limit;
    else if (kind == sys::ErrorKind::BeyondFormat)
        ++emptied_.too_large;
    else
        ++emptied_.other;
    return "Can't write file " + shown;
}

void ReportArchive::record(std::string entry_name, EntryFate fate, sys::ErrorKind kind, bool yours,
                           std::uint64_t bytes) {
    records_.push_back({std::move(entry_name), fate, kind, yours, bytes});
}

void ReportArchive::settle() {
    writer_->settle();
    report_outcomes();
}

void ReportArchive::say(const std::string& line) {
    // A queued or closed file's failure belongs before whatever is said of a later one.
    writer_->settle();
    report_outcomes();
    console_->say(line);
}

void ReportArchive::say_cannot_write(const std::string& shown, const std::string& entry_name,
                                     const sys::Error& error) {
    writer_->settle();
    report_outcomes();  // recorded and told before this one, as they were offered before it
    console_->say(cannot_write(shown, entry_name, error));
}

void ReportArchive::report_outcomes() {
    // Each written file's name moves on into its record: no copy for each of 20,000 logs.
    for (auto& outcome : writer_->take_outcomes()) {
        if (!outcome.entry) {
            console_->say("Can't add file " + sys::display_text(outcome.name) + " into " + outcome.source);
            record(std::move(outcome.name), EntryFate::Unwritten, outcome.entry.error().kind);
        } else if (!outcome.data) {
            console_->say(cannot_write(outcome.source, outcome.name, outcome.data.error()));
        } else {
            record(std::move(outcome.name), EntryFate::Whole, sys::ErrorKind::Other, false, outcome.bytes);
        }
    }
}

void ReportArchive::add_results(const std::vector<DiagnosticResult>& results) {
    if (const auto started = writer_->start_file(RESULTS_ENTRY, created_); !started) {
        say(std::string("Can't create file result ") + RESULTS_ENTRY + " due " + started.error().text);
        summary_error_ = started.error();
        return;
    }
    for (const auto& result : results) {
        const std::string block = check_line(result.name, result);
        if (const auto written = writer_->write(block.data(), block.size()); !written) {
            say(std::string("Can't write result ") + RESULTS_ENTRY);
            if (!summary_error_) summary_error_ = written.error();
        }
    }
    if (const auto finished = writer_->finish_entry(); !finished) {
        say(std::string("Can't write result ") + RESULTS_ENTRY);
        if (!summary_error_) summary_error_ = finished.error();
    }
}

void ReportArchive::add_generated(const std::string& entry_name, const std::string& text) {
    add_generated(entry_name, [&text](const sys::TextSink& write) { write(text); });
}

void ReportArchive::add_generated(const std::string& entry_name,
                                  const std::function<void(const sys::TextSink&)>& produce) {
    std::optional<sys::Error> failed;
    std::uint64_t bytes = 0;
    if (auto started = writer_->start_file(entry_name, created_); !started) {
        failed = started.error();
    } else {
        produce([&](std::string_view piece) {
            if (failed || piece.empty()) return;
            // On failure the entry is rolled back to empty, and stays so.
            if (auto written = writer_->write(piece.data(), piece.size()); !written) failed = written.error();
            bytes += piece.size();
        });
        if (auto finished = writer_->finish_entry(); !finished && !failed) failed = finished.error();
    }
    if (!failed) {
        record(entry_name, EntryFate::Whole, sys::ErrorKind::Other, false, bytes);
        return;
    }
    (void)cannot_write(entry_name, entry_name, *failed);
    emptied_.unannounced.push_back(entry_name);
}

sys::Result<void> ReportArchive::add_directory(const std::string& name) {
    std::string entry = name;
    if (entry.empty() || (entry.back() != '/' && entry.back() != '\\')) entry += '/';
    return writer_->start_directory(entry, created_);
}

void ReportArchive::add_file(const sys::Path& source, const std::string& entry_name) {
    // The one look at the source: everything after is judged from what it found.
    add_found(sys::find_file(source), sys::display_text(source), entry_name);
}

void ReportArchive::add_file_at(const sys::Fd& directory, const sys::Path& directory_path, const std::string& name,
                                const std::string& entry_name, bool listed_regular) {
    add_found(sys::find_file_at(directory, name, listed_regular),
              sys::display_text(sys::join_path(directory_path, name)), entry_name);
}

void ReportArchive::add_found(sys::Result<sys::FoundFile> found, const std::string& shown,
                              const std::string& entry_name) {
    if (!found) {
        // Its status could not be had, whatever the reason: it leads nowhere.
        // A file that is there but could not be opened is found, and told below.
        say("File " + shown + " doesn't exist");
        record(entry_name, EntryFate::Missing, found.error().kind);
        return;
    }
    const struct stat& info = found->info;
    // Copying the archive into itself would never end.
    if (archive_ && sys::same_file(info, *archive_)) return;
    const timespec mtime = info.st_mtim;
    zip::ZipDateTime modified;  // 1980-01-01 00:00:00 unless the file's own time is usable
    if (mtime.tv_nsec < 0 || mtime.tv_nsec >= 1000000000)
        say("invalid timestamp");
    else
        modified = zip::zip_time_from_unix(static_cast<std::int64_t>(mtime.tv_sec));

    // Small files are most of a log directory: a worker compresses each
    // while the next is read.
    if (found->file && static_cast<std::uint64_t>(info.st_size) < zip::kDeflateBlockSize &&
        queue_whole_file(*found->file, entry_name, modified, shown))
        return;

    const auto started = writer_->start_file(entry_name, modified);
    if (!started) {
        say("Can't add file " + sys::display_text(entry_name) + " into " + shown);
        record(entry_name, EntryFate::Unwritten, started.error().kind);
        return;
    }
    // Only regular files are read, so a FIFO, socket or device (/dev/zero)
    // can neither hang the run nor grow the archive without end.
    if (!found->regular()) {
        say("Can't read file " + shown);
        record(entry_name, EntryFate::Unreadable, sys::ErrorKind::NotRegular);
        return;
    }
    if (!found->file) {
        say("Can't open file: " + shown + " due " + found->open_error->text);
        record(entry_name, EntryFate::Unreadable, found->open_error->kind, info.st_uid == sys::file_rights_uid());
        return;
    }
    sys::RegularFile& file = *found->file;
    // The size at open bounds the copy: a log that is being appended to is
    // taken as it was, not chased.
    const auto size = static_cast<std::uint64_t>(file.info().st_size);
    if (size > kMaxEntryData) {
        say_cannot_write(shown, entry_name, zip::entry_too_large());
        return;
    }
    if (!copy_data(file, size, shown, entry_name)) return;
    // Its last blocks may still be compressed while the next file is read:
    // how it went comes as an outcome, in order.
    if (const auto closed = writer_->close_file(shown); !closed) {
        say_cannot_write(shown, entry_name, closed.error());
        return;
    }
    report_outcomes();
}

bool ReportArchive::queue_whole_file(sys::RegularFile& file, const std::string& entry_name,
                                     const zip::ZipDateTime& modified, const std::string& shown) {
    // Whatever fails here, the streamed path reads the file again from its
    // start and tells what fails, as it always has.
    const auto fall_back = [&file] {
        (void)file.rewind();
        return false;
    };
    // The size at open bounds the read, as it bounds a streamed copy.
    const auto size = static_cast<std::uint64_t>(file.info().st_size);
    try {
        whole_.resize(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        return fall_back();
    }
    std::size_t got = 0;
    while (got < size) {
        const auto n = file.read(reinterpret_cast<char*>(whole_.data()) + got, whole_.size() - got);
        if (!n) return fall_back();
        if (*n == 0) break;  // it shrank meanwhile
        got += *n;
    }
    whole_.resize(got);
    // Memory that runs short, say.
    if (!writer_->queue_file(entry_name, shown, modified, whole_.data(), got)) return fall_back();
    report_outcomes();  // the batches written meanwhile: their outcomes are not held until the end
    console_->packed(got);
    return true;
}

bool ReportArchive::copy_data(sys::RegularFile& file, std::uint64_t size, const std::string& shown,
                              const std::string& entry_name) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBuffer]);
    if (!buffer) {
        // Memory that runs short fails this entry as a failed write would.
        say_cannot_write(shown, entry_name, sys::Error::out_of_memory());
        return false;
    }
    for (std::uint64_t left = size; left > 0;) {
        const auto n = file.read(buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBuffer)));
        if (!n) {
            // Empty, not partial; should the roll-back fail, the writer is broken
            // and every later step reports it.
            (void)writer_->discard_data();
            say("Can't read file " + shown);
            record(entry_name, EntryFate::Unreadable, n.error().kind);
            return false;
        }
        if (*n == 0) break;  // it shrank meanwhile
        left -= *n;
        if (const auto written = writer_->write(buffer.get(), *n); !written) {
            say_cannot_write(shown, entry_name, written.error());
            return false;
        }
        console_->packed(*n);
    }
    return true;
}

bool ReportArchive::finish() {
    if (summary_error_) {
        // An archive without its summary would replace a good report with one
        // that says nothing of the run: the earlier report stays instead.
        say("Error during saving archive: " + summary_error_->text);
        pending_->discard();
        return false;
    }
    const auto finished = writer_->finish();
    report_outcomes();
    if (!finished) {
        say("Error during saving archive: " + finished.error().text);
        // One more attempt, as an unfinished archive gets when released.
        if (const auto again = writer_->finish(); !again) {
            console_->error("The report archive could not be completed: " + again.error().text);
            pending_->discard();  // what lay at the final path stays
            return false;
        }
    }
    std::optional<sys::Error> not_on_disk;
    // Published by the rename itself, within its blocked signals: a signal
    // that came meanwhile ends the run as the rename returns, and then the
    // earlier report is gone and this one is in place.
    auto saved = console_->ready_stop_line(saved_stop_line(path_));
    if (auto committed = pending_->commit(*steps_, &saved); !committed) {
        if (!committed.error().renamed) {
            say("Error during saving archive: " + committed.error().error.text);
            pending_->discard();
            return false;
        }
        // In place and complete: only its durability is in doubt.
        not_on_disk = committed.error().error;
    }
    // Completed only by the second attempt, the report is whole and in
    // place, but its save was already announced as failed.
    if (finished) say("Report is saved into: " + sys::display_text(path_));
    if (not_on_disk)
        console_->hint("Hint: the report is complete and in place, but the system could not confirm that it is on "
                       "disk (" + not_on_disk->reason() + "), so a power cut now could bring back the earlier "
                       "report, or none. If the machine goes off before the report is sent, run this again.");
    return true;
}

}  // namespace diagnostic
