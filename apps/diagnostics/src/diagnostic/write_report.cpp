#include "diagnostic/write_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "diagnostic/locations.h"
#include "diagnostic/report/report_archive.h"
#include "diagnostic/status.h"
#include "diagnostic/status_text.h"
#include "sys/password_database.h"
#include "sys/pending_file.h"
#include "sys/directory.h"
#include "sys/file_status.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

constexpr const char* kSettingsFiles[] = {"db.json", "local.json", "kestrow.conf"};

/// The settings files as the status line counts them, found without a
/// message: the report step prints its own when it copies them.
std::vector<sys::Path> settings_sources() {
    std::vector<sys::Path> sources;
    const auto config = config_home();
    for (const char* name : kSettingsFiles)
        sources.push_back(config ? sys::join_path(sys::join_path(*config, "Kestrow"), name) : sys::Path());
    return sources;
}

/// Starts the status line's count of the files still to be packed.
void begin_packing(const std::vector<sys::Path>& sources) {
    Status& status = Status::line();
    if (!status.on()) return;  // no one to tell: spare the look at every file
    std::uint64_t bytes = 0;
    for (const auto& source : sources) {
        const auto info = sys::file_status(source);
        if (info.ok() && sys::is_regular(*info)) bytes += static_cast<std::uint64_t>(info->st_size);
    }
    status.begin_packing(sources.size(), bytes);
}

/// On a terminal, why there is no Documents directory and how to name one.
void hint_no_documents(const DocumentsLookup& lookup) {
    Status& status = Status::line();
    if (sys::running_as_root()) {
        status.hint("Hint: as root, this looks in root's own home for a Documents directory. Run "
                    "kestrow-diagnostics as the desktop user instead; the report then goes to their Documents.");
        return;
    }
    if (lookup.why == NoDocuments::NoHome) {
        status.hint("Hint: no home directory is known (HOME is not set and the password database names none), "
                    "so no user-dirs.dirs can name Documents. Run it as a desktop user with a home directory.");
        return;
    }
    const auto file = user_dirs_file();
    const std::string shown = file ? sys::display_text(*file) : std::string();
    constexpr const char* kLine = "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"";
    switch (lookup.why) {
        case NoDocuments::NoFile:
            status.hint("Hint: there is no " + shown + ". Run xdg-user-dirs-update (package xdg-user-dirs) to "
                        "write one, or write it yourself with the line " + kLine + ", then run again.");
            break;
        case NoDocuments::NoLine:
            status.hint("Hint: " + shown + " names no Documents directory. Add the line " + kLine +
                        " to it, or run xdg-user-dirs-update, then run again.");
            break;
        case NoDocuments::Unquoted:
            status.hint("Hint: the XDG_DOCUMENTS_DIR line in " + shown + " has no double quotes around its "
                        "value, so it is not used. Write it as " + kLine + ".");
            break;
        case NoDocuments::NoHome:
        case NoDocuments::Unsupported:
            status.hint("Hint: the XDG_DOCUMENTS_DIR line in " + shown + " names no usable directory: only "
                        "\"$HOME/...\" or an absolute path is understood (not ~ or a relative path, and not "
                        "\"$HOME/\" alone, which turns Documents off). Write it as " + kLine + ".");
            break;
    }
}

/// A path as a POSIX shell takes it back: as it is when every byte is
/// plain, else in single quotes.
std::string shell_quoted(const std::string& shown) {
    const bool plain = !shown.empty() && shown.find_first_not_of(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:@%,=") == std::string::npos;
    if (plain) return shown;
    std::string quoted = "'";
    for (const char c : shown) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/// On a terminal, one hint for every entry emptied because its data could not be written.
void hint_emptied(const EmptiedEntries& emptied) {
    const std::uint64_t total = emptied.total();
    if (total == 0) return;
    std::string text = "Hint: " + std::to_string(total) + (total == 1 ? " file is" : " files are") +
                       " empty in the report (\"Can't write file\" above): ";
    std::vector<std::string> causes;
    if (emptied.no_space > 0) causes.push_back("the disk that holds the report is full; free some space");
    if (emptied.size_limit > 0) causes.push_back("the file-size limit was reached; raise it (ulimit -f unlimited)");
    if (emptied.too_large > 0)
        causes.push_back("a file is larger than a report entry holds (4 GiB); move it out of the log directory");
    if (emptied.other > 0) causes.push_back("writing failed (memory or the disk); close other programs or free space");
    for (std::size_t i = 0; i < causes.size(); ++i) text += (i == 0 ? "" : "; ") + causes[i];
    Status::line().hint(text + ". Then run again.");
}

/// On a terminal, why the report could not be created and what to do.
void hint_not_created(const sys::Path& documents, const sys::Path& path, const sys::Error& error) {
    const std::string reason = error.reason();
    const std::string dir = sys::display_text(documents);
    std::string advice;
    switch (error.kind) {
        case sys::ErrorKind::NotFound:
            advice = "The Documents directory " + dir + " does not exist: create it, or name another one in user-dirs.dirs.";
            break;
        case sys::ErrorKind::NotADirectory:
            advice = dir + " is not a directory: name a directory in user-dirs.dirs.";
            break;
        case sys::ErrorKind::AccessDenied:
            advice = "You may not write in " + dir + ": make it writable for yourself, or name another directory in user-dirs.dirs.";
            break;
        case sys::ErrorKind::NoSpace:
            advice = "The disk that holds " + dir + " is full: free some space and run again.";
            break;
        case sys::ErrorKind::IsADirectory:
            advice = "A directory stands where the report goes, " + sys::display_text(path) + ": move it away and run again.";
            break;
        default:
            advice = "Check that you may write in " + dir + ".";
    }
    Status::line().hint("Hint: " + reason + ". " + advice);
}

/// "name~N.ext" for "name.ext": a suffix before the extension, if any.
std::string with_suffix(const std::string& name, int n) {
    const auto dot = name.rfind('.');
    const auto at = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, at) + "~" + std::to_string(n) + name.substr(at);
}

/// Entry names for the listed files. A name that is not UTF-8 is shown with
/// U+FFFD in place of its invalid bytes; should that repeat another file's
/// name, it gets a suffix, since extractors keep one file of a name.
std::vector<std::string> entry_names_for(const std::vector<std::string>& names) {
    std::set<std::string> taken;
    for (const auto& name : names)
        if (sys::is_valid_utf8(name)) taken.insert(name);
    std::vector<std::string> entries;
    entries.reserve(names.size());
    for (const auto& name : names) {
        if (sys::is_valid_utf8(name)) {
            entries.push_back(name);
            continue;
        }
        const std::string converted = sys::repaired_utf8(name);
        std::string shown = converted;
        for (int n = 2; taken.count(shown) != 0; ++n) shown = with_suffix(converted, n);
        taken.insert(shown);
        entries.push_back(shown);
    }
    return entries;
}

/// Whether two paths name the same directory.
bool same_directory(const sys::Path& a, const sys::Path& b) {
    const auto first = sys::file_status(a);
    const auto second = sys::file_status(b);
    return first.ok() && second.ok() && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

/// Copies every entry of the log directory, in listing order, under "logs/".
void copy_logs(ReportArchive& archive, const std::vector<sys::Path>& settings, const sys::Path& documents) {
    const sys::Path directory = log_directory();
    // The whole listing first: an entry name must be known to be free of
    // every file's own name before it is used.
    auto listing = sys::list_directory(directory);
    if (listing && same_directory(directory, documents)) {
        // Other runs' archives being written beside ours are theirs, not logs;
        // the finished report is copied like any file.
        auto& names = listing->names;
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& name) { return sys::is_pending_name(name, ARCHIVE_NAME); }),
                    names.end());
    }
    if (!listing) {
        archive.say("Could not read the log directory: " + listing.error().text);
        begin_packing(settings);
        return;
    }
    std::vector<sys::Path> sources;
    for (const auto& name : listing->names) sources.push_back(sys::join_path(directory, name));
    sources.insert(sources.end(), settings.begin(), settings.end());
    begin_packing(sources);
    const auto entries = entry_names_for(listing->names);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const sys::Path entry = sys::join_path("logs", entries[i]);
        Status::line().packing(entry);
        archive.add_file(sources[i], entry);
    }
    if (listing->error) archive.say("Problem fetching file entry: " + listing->error->text);
}

}  // namespace

bool write_report(const std::vector<DiagnosticResult>& results) {
    const auto lookup = find_documents();
    const auto& documents = lookup.directory;
    if (!documents) {
        say(stdout, "Error: Can't save report because home dir not found!");
        hint_no_documents(lookup);
        return true;
    }
    const sys::Path path = archive_path(*documents);
    auto opened = ReportArchive::open(path);
    if (!opened) {
        std::fflush(stdout);  // "Creating report ... " first, as it happened
        Status::line().write(stderr, "Can't create report " + sys::display_text(path) + "\n");
        hint_not_created(*documents, path, opened.error());
        return false;
    }
    ReportArchive& archive = *opened;
    archive.add_results(results);
    const auto settings = settings_sources();
    if (const auto added = archive.add_directory("logs"); !added) {
        archive.say("Can't create directory logs due " + added.error().text);
        begin_packing(settings);
    } else {
        copy_logs(archive, settings, *documents);
    }
    for (const char* name : kSettingsFiles) {
        Status::line().packing(name);
        archive.add_file(settings_path(name), name);
    }
    Status::line().end();
    if (archive.finish()) {
        hint_emptied(archive.emptied());
        const auto saved = sys::file_status(path);
        const std::string size =
            saved.ok() ? " (" + human_size(static_cast<std::uint64_t>(saved->st_size)) + ")" : std::string();
        const std::string state = archive.emptied().total() > 0 ? "The report is incomplete" : "The report is ready";
        Status::line().hint(state + size + ". It holds the product's settings and logs; this tool sends nothing "
                            "anywhere. Look inside before you send it: unzip -l " +
                            shell_quoted(sys::display_text(path)));
    }
    return true;
}

}  // namespace diagnostic
