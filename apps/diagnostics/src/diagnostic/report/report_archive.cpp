/*
 * Writes the diagnostic report as a ZIP archive through one ZipWriter. Opening creates the file,
 * the add methods then put in entries one after another, and finish completes the archive and
 * prints its path. A source that cannot be copied costs a printed message and the run goes on;
 * only create ends the program. Entries share the level and permissions in options_.
 */
#include "diagnostic/report/report_archive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "sys/file_status.h"
#include "sys/os_error.h"
#include "sys/regular_file.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

// Both modes are octal and carry the file type above the permission bits: 0100000 marks a regular
// file, 040000 a directory.
constexpr std::uint32_t kFileMode = 0100644;
constexpr std::uint32_t kDirectoryMode = 040755;
constexpr int kDefaultLevel = 6;
constexpr std::size_t kCopyBuffer = 64 * 1024;

}  // namespace

ReportArchive::ReportArchive(int fd, sys::Path path, std::FILE* out)
    : writer_(std::make_unique<ZipWriter>(fd)), path_(std::move(path)), out_(out) {
    // Taken once, so diagnostic.txt and the directory entries bear the same time; copied files
    // bear their own.
    options_.modified = zip_time_from_unix(static_cast<std::int64_t>(std::time(nullptr)));
}

void ReportArchive::print(const std::string& line) const {
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
}

std::optional<ReportArchive> ReportArchive::open(const sys::Path& path, std::FILE* out) {
    std::fputs("Creating report ... \n", out);
    // The umask narrows 0666, and O_CLOEXEC keeps the descriptor out of programs this process
    // executes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::nullopt;
    return ReportArchive(fd, path, out);
}

ReportArchive ReportArchive::create(const sys::Path& path, std::FILE* out) {
    auto archive = open(path, out);
    if (!archive) {
        // Flushed first so that the progress line comes out ahead of the error on stderr.
        std::fflush(out);
        std::fprintf(stderr, "Can't create report %s\n", sys::display_text(path).c_str());
        std::exit(1);
    }
    return std::move(*archive);
}

void ReportArchive::add_results(const std::vector<DiagnosticResult>& results) {
    const int level = options_.level.value_or(kDefaultLevel);
    if (const auto error =
            writer_->start_file("diagnostic.txt", options_.modified, options_.permissions.value_or(kFileMode), level)) {
        print("Can't create file result diagnostic.txt due " + error->text);
        return;
    }
    for (const auto& result : results) {
        const std::string block = check_line(result.name, result);
        // A true result means an error here, as it does for start_file and finish_entry.
        if (writer_->write(block.data(), block.size())) print("Can't write result diagnostic.txt");
    }
    if (writer_->finish_entry()) print("Can't write result diagnostic.txt");
}

std::optional<ZipError> ReportArchive::add_directory(const std::string& name) {
    std::string entry = name;
    // The trailing slash is what marks a directory in a ZIP: "logs" becomes "logs/", while a name
    // already ending in either slash is kept.
    if (entry.empty() || (entry.back() != '/' && entry.back() != '\\')) entry += '/';
    // Set permissions gain the directory type bit, so 0700 becomes 040700.
    const std::uint32_t mode = options_.permissions ? (*options_.permissions | 040000) : kDirectoryMode;
    return writer_->start_directory(entry, options_.modified, mode);
}

void ReportArchive::add_file(const sys::Path& source, const std::string& entry_name) {
    const std::string shown = sys::display_text(source);
    // Checked before the entry is started, so a missing source leaves no entry behind.
    const auto status = sys::file_status(source);
    if (!status.ok()) {
        print("File " + shown + " doesn't exist");
        return;
    }
    const timespec mtime = status.info.st_mtim;
    ZipDateTime modified;  // 1980-01-01 00:00:00 unless the file's own time is usable
    if (mtime.tv_nsec < 0 || mtime.tv_nsec >= 1000000000)
        print("invalid timestamp");
    else
        modified = zip_time_from_unix(static_cast<std::int64_t>(mtime.tv_sec));

    const int level = options_.level.value_or(kDefaultLevel);
    // From here on the entry exists, so a source that turns out unreadable still shows up in the
    // archive by name.
    if (writer_->start_file(entry_name, modified, options_.permissions.value_or(kFileMode), level)) {
        print("Can't add file " + entry_name + " into " + shown);
        return;
    }
    // Only regular files are read, so a FIFO, socket or device (/dev/zero)
    // can neither hang the run nor grow the archive without end.
    if (!status.is_regular()) {
        print("Can't read file " + shown);
        return;
    }
    sys::RegularFile file(source);  // looks again: the entry may have changed since
    if (file.status() == sys::RegularFile::Status::OpenFailed) {
        print("Can't open file: " + shown + " due " + sys::os_error_text(file.error()));
        return;
    }
    if (file.status() == sys::RegularFile::Status::NotRegular) {
        print("Can't read file " + shown);
        return;
    }
    // One buffer of 64 KiB serves the whole copy, so memory use does not grow with the file.
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
        // Negative is a failure and zero the end of the file; a short read is simply written as it
        // is.
        const ssize_t n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            writer_->discard_data();  // empty, not partial
            print("Can't read file " + shown);
            return;
        }
        if (n == 0) break;
        if (writer_->write(buffer.data(), static_cast<std::size_t>(n))) {
            print("Can't write file " + shown);
            return;
        }
    }
    if (writer_->finish_entry()) print("Can't write file " + shown);
}

void ReportArchive::finish() {
    // The saved message below is reached only when the writer reports no error.
    if (const auto error = writer_->finish()) {
        print("Error during saving archive: " + error->text);
        return;  // releasing the writer makes one more attempt
    }
    print("Report is saved into: " + sys::display_text(path_));
}

}  // namespace diagnostic
