#include "diagnostic/write_report.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "diagnostic/locations.h"
#include "diagnostic/report/report_archive.h"
#include "sys/directory.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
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
void copy_logs(ReportArchive& archive) {
    const sys::Path directory = log_directory();
    // The whole listing first: an entry name must be known to be free of
    // every file's own name before it is used.
    const auto listing = sys::list_directory(directory);
    if (!listing) {
        say("Could not read the log directory: " + listing.error().text);
        return;
    }
    const auto entries = entry_names_for(listing->names);
    for (std::size_t i = 0; i < entries.size(); ++i)
        archive.add_file(sys::join_path(directory, listing->names[i]), sys::join_path("logs", entries[i]));
    if (listing->error) say("Problem fetching file entry: " + listing->error->text);
}

}  // namespace

bool write_report(const std::vector<DiagnosticResult>& results) {
    const auto documents = documents_directory();
    if (!documents) {
        say("Error: Can't save report because home dir not found!");
        return true;
    }
    const sys::Path path = archive_path(*documents);
    auto opened = ReportArchive::open(path);
    if (!opened) {
        std::fflush(stdout);  // "Creating report ... " first, as it happened
        std::fprintf(stderr, "Can't create report %s\n", sys::display_text(path).c_str());
        return false;
    }
    ReportArchive& archive = *opened;
    archive.add_results(results);
    if (const auto added = archive.add_directory("logs"); !added)
        say("Can't create directory logs due " + added.error().text);
    else
        copy_logs(archive);
    for (const char* name : {"db.json", "local.json", "kestrow.conf"}) archive.add_file(settings_path(name), name);
    archive.finish();
    return true;
}

}  // namespace diagnostic
