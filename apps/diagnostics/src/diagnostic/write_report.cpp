#include "diagnostic/write_report.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "diagnostic/locations.h"
#include "diagnostic/report/report_archive.h"
#include "diagnostic/status.h"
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

/// On a terminal, what to do when there is no Documents directory.
void hint_no_documents() {
    const auto file = user_dirs_file();
    if (!file) {
        Status::line().hint("Hint: no home directory is known (HOME is not set), so no user-dirs.dirs can name Documents.");
        return;
    }
    Status::line().hint("Hint: no Documents directory is named in " + sys::display_text(*file) +
                        ". Run xdg-user-dirs-update (package xdg-user-dirs) to write one, or add the line "
                        "XDG_DOCUMENTS_DIR=\"$HOME/Documents\" to it.");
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
        const std::string converted = sys::display_text(name);
        std::string shown = converted;
        for (int n = 2; taken.count(shown) != 0; ++n) shown = with_suffix(converted, n);
        taken.insert(shown);
        entries.push_back(shown);
    }
    return entries;
}

/// Copies every entry of the log directory, in listing order, under "logs/".
void copy_logs(ReportArchive& archive, const std::vector<sys::Path>& settings) {
    const sys::Path directory = log_directory();
    // The whole listing first: an entry name must be known to be free of
    // every file's own name before it is used.
    const auto listing = sys::list_directory(directory);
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
    const auto documents = documents_directory();
    if (!documents) {
        say(stdout, "Error: Can't save report because home dir not found!");
        hint_no_documents();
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
        copy_logs(archive, settings);
    }
    for (const char* name : kSettingsFiles) {
        Status::line().packing(name);
        archive.add_file(settings_path(name), name);
    }
    Status::line().end();
    if (archive.finish()) {
        const auto saved = sys::file_status(path);
        if (saved.ok())
            Status::line().hint("The report is " + human_size(static_cast<std::uint64_t>(saved->st_size)) +
                                ". It holds the product's settings and logs: look inside (unzip -l " +
                                sys::display_text(path) + ") before you send it.");
    }
    return true;
}

}  // namespace diagnostic
