#include "diagnostic/write_report.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "diagnostic/locations.h"
#include "diagnostic/report/report_archive.h"
#include "sys/os_error.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

/// Copies every entry of the log directory, in listing order, under "logs/".
void copy_logs(ReportArchive& archive) {
    const sys::Path directory = log_directory();
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) {
        say("Could not read the log directory: " + sys::os_error_text(errno));
        return;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) say("Problem fetching file entry: " + sys::os_error_text(errno));
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // A name that is not UTF-8 cannot be an entry name as it is: it is
        // shown with U+FFFD in place of its invalid bytes.
        archive.add_file(sys::join_path(directory, name), sys::join_path("logs", sys::display_text(name)));
    }
    ::closedir(listing);
}

}  // namespace

void write_report(const std::vector<DiagnosticResult>& results) {
    const auto documents = documents_directory();
    if (!documents) {
        say("Error: Can't save report because home dir not found!");
        return;
    }
    ReportArchive archive = ReportArchive::create(archive_path(*documents));
    archive.add_results(results);
    if (const auto error = archive.add_directory("logs"))
        say("Can't create directory logs due " + error->text);
    else
        copy_logs(archive);
    for (const char* name : {"db.json", "local.json", "kestrow.conf"}) archive.add_file(settings_path(name), name);
    archive.finish();
}

}  // namespace diagnostic
