#include "report/report_archive.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string_view>
#include <ctime>
#include <utility>

#include <gtest/gtest.h>

#include "console/console.h"
#include "output_capture.h"
#include "process.h"
#include "scoped_env.h"
#include "sys/directory.h"
#include "sys/fd.h"
#include "temp_dir.h"
#include "zip_reader.h"

namespace diagnostic {
namespace {

using testing_support::OutputCapture;
using testing_support::TempDir;

void set_mtime(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

/// The current UTC date and hour as a ZIP lister shows it: "YYYY-MM-DD HH".
std::string utc_hour() {
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H", &utc);
    return text;
}

/// The names in a directory, "." and ".." left out.
std::set<std::string> files_in(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

DiagnosticResult result(const std::string& name, const std::string& error) {
    DiagnosticResult r(name);
    r.error = error;
    return r;
}

TEST(ReportArchive, SummaryIsTheCheckLinesByteForByte) {
    TempDir dir;
    OutputCapture out;
    Console console(out.file());
    auto archive = ReportArchive::open(dir / "report.zip", console);
    ASSERT_TRUE(archive.ok());
    archive->add_results({result("", ""), result("Checking binary kestrow", "Binary /x/kestrow not found!"),
                          result("Checking db structure for /c/db.json",
                                 "/c/db.json doesn't match schema\n Found problems:\n  Record version doesn't match schema type"),
                          result("Ping kestrow-service", "")});
    archive->finish();
    EXPECT_EQ(out.text(), "Creating report ... \nReport is saved into: " + dir / "report.zip\n");
    const auto entries = testing_support::read_zip(dir / "report.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "diagnostic.txt");
    EXPECT_EQ(entries[0].data,
              " ... OK\n"
              "Checking binary kestrow ... FAIL\n Reason: Binary /x/kestrow not found!\n"
              "Checking db structure for /c/db.json ... FAIL\n Reason: /c/db.json doesn't match schema\n"
              " Found problems:\n  Record version doesn't match schema type\n"
              "Ping kestrow-service ... OK\n");
}

TEST(ReportArchive, FilesDirectoriesAndTheirTimesInUtc) {
    // A zone ahead of UTC: a local-time conversion would show here.
    testing_support::ScopedEnv tz("TZ", "Asia/Tokyo");
    ::tzset();
    TempDir dir;
    testing_support::write_file(dir / "src/a.log", "line one\nline two\n");
    set_mtime(dir / "src/a.log", 1623760497);  // 2021-06-15 12:34:57 UTC: stored to two seconds
    testing_support::write_file(dir / "src/old.log", "1970");
    set_mtime(dir / "src/old.log", 86400);  // before 1980
    testing_support::write_file(dir / "src/future.log", "2108");
    set_mtime(dir / "src/future.log", 4389523200);  // 2109: beyond what MS-DOS dates hold
    testing_support::write_file(dir / "src/target", "through a link");
    set_mtime(dir / "src/target", 1600000000);  // 2020-09-13 12:26:40 UTC
    ASSERT_EQ(::symlink((dir / "src/target").c_str(), (dir / "src/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "src/missing").c_str(), (dir / "src/dangling").c_str()), 0);
    testing_support::make_dirs(dir / "src/subdir");
    ASSERT_EQ(::mkfifo((dir / "src/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "src/zero").c_str()), 0);
    const sys::Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir / "src/socket";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const std::string hour_before = utc_hour();
    OutputCapture out;
    Console console(out.file());
    auto archive = ReportArchive::open(dir / "report.zip", console);
    ASSERT_TRUE(archive.ok());
    EXPECT_TRUE(archive->add_directory("logs").ok());
    EXPECT_TRUE(archive->add_directory("cache/").ok());
    const auto started = std::chrono::steady_clock::now();
    for (const char* name : {"a.log", "old.log", "future.log", "link", "dangling", "subdir", "fifo", "zero", "socket"})
        archive->add_file(dir / "src/" + name, std::string("logs/") + name);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    archive->add_file(dir / "src/a.log", "logs/journal-\xC3\xA9.log");
    archive->finish();

    const std::string src = dir / "src/";
    EXPECT_EQ(out.text(), "Creating report ... \n"
                          "File " + src + "dangling doesn't exist\n"
                          "Can't read file " + src + "subdir\n"
                          "Can't read file " + src + "fifo\n"
                          "Can't read file " + src + "zero\n"
                          "Can't read file " + src + "socket\n"
                          "Report is saved into: " + dir / "report.zip\n");

    const auto entries = testing_support::read_zip(dir / "report.zip");
    ASSERT_EQ(testing_support::entry_names(entries),
              (std::vector<std::string>{"logs/", "cache/", "logs/a.log", "logs/old.log", "logs/future.log", "logs/link",
                                        "logs/subdir", "logs/fifo", "logs/zero", "logs/socket",
                                        "logs/journal-\xC3\xA9.log"}));
    EXPECT_EQ(entries[0].method, 0);
    EXPECT_EQ(entries[2].data, "line one\nline two\n");
    EXPECT_EQ(entries[2].time, "2021-06-15 12:34:56");
    EXPECT_EQ(entries[3].time, "1980-01-01 00:00:00");
    EXPECT_EQ(entries[4].time, "1980-01-01 00:00:00");
    EXPECT_EQ(entries[5].data, "through a link");
    EXPECT_EQ(entries[5].time, "2020-09-13 12:26:40");
    for (int i : {6, 7, 8, 9}) EXPECT_EQ(entries[i].size, 0u) << entries[i].name;
    EXPECT_EQ(entries[2].flags, 0);
    EXPECT_EQ(entries[10].flags, 0x800);  // name with a byte above 0x7F
    // The archive's own entries carry the time it was made, in UTC.
    EXPECT_TRUE(entries[0].time.substr(0, 13) == hour_before || entries[0].time.substr(0, 13) == utc_hour())
        << entries[0].time << " is not the UTC time around " << hour_before;
}

TEST(ReportArchive, ReplacesAnEarlierArchive) {
    TempDir dir;
    testing_support::write_file(dir / "report.zip", std::string(100000, 'x'));
    OutputCapture out;
    {
        Console console(out.file());
        auto archive = ReportArchive::open(dir / "report.zip", console);
        ASSERT_TRUE(archive.ok());
        archive->add_results({result("", "")});
        archive->finish();
    }
    EXPECT_EQ(testing_support::entry_names(testing_support::read_zip(dir / "report.zip")),
              std::vector<std::string>{"diagnostic.txt"});
}

// The archive being written is never copied into itself, whatever name
// leads to it: here a hard link and a symbolic link beside it, names that
// the log directory's rule for pending archives does not know.
TEST(ReportArchive, NeverCopiesItselfUnderAnotherName) {
    TempDir dir;
    OutputCapture out;
    {
        Console console(out.file());
        auto archive = ReportArchive::open(dir / "report.zip", console);
        ASSERT_TRUE(archive.ok());
        const auto pending = files_in(dir.path());
        ASSERT_EQ(pending.size(), 1u);
        const std::string written = dir / *pending.begin();
        ASSERT_EQ(::link(written.c_str(), (dir / "hard.log").c_str()), 0);
        ASSERT_EQ(::symlink(written.c_str(), (dir / "soft.log").c_str()), 0);
        testing_support::write_file(dir / "real.log", "a log");
        archive->add_results({result("", "")});
        const auto logs = sys::open_directory(dir.path());
        ASSERT_TRUE(logs.ok());
        for (const char* name : {"hard.log", "soft.log", "real.log"})
            archive->add_file_at(*logs, dir.path(), name, std::string("logs/") + name);
        archive->add_file(dir / "soft.log", "soft.json");
        archive->finish();
        ASSERT_EQ(archive->records().size(), 1u);
        EXPECT_EQ(archive->records()[0].entry_name, "logs/real.log");
    }
    EXPECT_EQ(out.text(), "Creating report ... \nReport is saved into: " + dir / "report.zip\n");
    EXPECT_EQ(testing_support::entry_names(testing_support::read_zip(dir / "report.zip")),
              (std::vector<std::string>{"diagnostic.txt", "logs/real.log"}));
}

TEST(ReportArchive, ArchiveThatCannotBeCreated) {
    TempDir dir;
    OutputCapture out;
    Console console(out.file());
    EXPECT_FALSE(ReportArchive::open(dir / "missing/report.zip", console).ok());
    EXPECT_EQ(out.text(), "Creating report ... \n");
}

/// What `work` printed on standard output and error, run in a child process
/// whose writes fail beyond `file_size_limit` bytes (as on a full disk);
/// pipes, not files, carry the messages, so the limit spares them.
testing_support::ProgramRun run_with_file_size_limit(long long file_size_limit, const std::function<void()>& work) {
    testing_support::RunOptions limited;
    limited.file_size_limit = file_size_limit;
    auto child = testing_support::run_function(limited, [&] {
        std::signal(SIGXFSZ, SIG_IGN);  // as the program does: a failed write, not a killed process
        work();
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.err;
    return child;
}

TEST(ReportArchive, FullDiskIsReportedStepByStepAndKeepsTheEarlierArchive) {
    TempDir dir;
    testing_support::write_file(dir / "a.log", "data");
    testing_support::write_file(dir / "report.zip", "the earlier report");
    // Not a byte can be written.
    const auto child = run_with_file_size_limit(0, [&] {
        Console console(stdout);
        auto archive = ReportArchive::open(dir / "report.zip", console);
        if (!archive) {
            std::fflush(nullptr);
            ::_exit(3);
        }
        archive->add_results({result("", "")});
        const auto directory = archive->add_directory("logs");
        std::printf("directory: %s\n", directory ? "added" : directory.error().text.c_str());
        archive->add_file(dir / "a.log", "logs/a.log");
        archive->finish();
    });
    EXPECT_EQ(child.out, "Creating report ... \n"
                         "Can't create file result diagnostic.txt due File too large (os error 27)\n"
                         "directory: File too large (os error 27)\n"
                         "Can't add file logs/a.log into " + dir / "a.log\n"
                         "Error during saving archive: File too large (os error 27)\n");
    // Without its summary the archive is not completed at all: no second attempt.
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(testing_support::read_file(dir / "report.zip"), "the earlier report");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"a.log", "report.zip"}));
}

// A name that holds terminal controls is shown with them escaped in every
// message about it, the entry name included.
TEST(ReportArchive, MessagesShowNamesWithTheirControlsEscaped) {
    TempDir dir;
    const std::string name = "b\x1b]0;t\x07\n.log";
    testing_support::write_file(dir / name, "data");
    const auto child = run_with_file_size_limit(0, [&] {
        Console console(stdout);
        auto archive = ReportArchive::open(dir / "report.zip", console);
        if (!archive) ::_exit(3);
        archive->add_file(dir / name, "logs/" + name);
        archive->add_file(dir / ("gone" + name), "logs/gone" + name);
        std::fflush(nullptr);
        ::_exit(0);
    });
    const std::string shown = "b\\x1b]0;t\\x07\\x0a.log";
    EXPECT_EQ(child.out, "Creating report ... \n"
                         "Can't add file logs/" + shown + " into " + dir / shown + "\n"
                         "File " + dir / ("gone" + shown) + " doesn't exist\n");
}

// A write that fails part-way through a file of many blocks, with blocks
// in flight on the workers: the entry is rolled back to empty and the
// archive goes on, sound.
TEST(ReportArchive, FailedWriteInAMultiBlockFileLeavesItEmpty) {
    TempDir dir;
    std::mt19937 random(7);
    std::string noise(5u << 20, '\0');  // does not deflate: the limit is met half-way
    for (auto& c : noise) c = static_cast<char>(random());
    testing_support::write_file(dir / "big.log", noise);
    testing_support::write_file(dir / "small.log", "after");
    const auto child = run_with_file_size_limit(2 << 20, [&] {
        Console console(stdout);
        auto archive = ReportArchive::open(dir / "report.zip", console);
        if (!archive) {
            std::fflush(nullptr);
            ::_exit(3);
        }
        archive->add_file(dir / "big.log", "logs/big.log");
        archive->add_file(dir / "small.log", "logs/small.log");
        archive->finish();
    });
    EXPECT_EQ(child.out, "Creating report ... \n"
                         "Can't write file " + dir / "big.log\n"
                         "Report is saved into: " + dir / "report.zip\n");
    const auto entries = testing_support::read_zip(dir / "report.zip");
    ASSERT_EQ(testing_support::entry_names(entries), (std::vector<std::string>{"logs/big.log", "logs/small.log"}));
    EXPECT_EQ(entries[0].size, 0u);
    EXPECT_EQ(entries[1].data, "after");
}

// An entry of the program's own, written piece by piece as it is made: it
// is whole when every piece can be written; a write that fails half-way
// through empties it without a line on standard output, the pieces after
// are dropped, and the entries after it are whole again.
TEST(ReportArchive, GeneratedEntriesStreamAndAFailureOnlyEmptiesThem) {
    TempDir dir;
    std::mt19937 random(11);
    std::string noise(3u << 20, '\0');  // does not deflate: the limit is met half-way
    for (auto& c : noise) c = static_cast<char>(random());
    const auto in_pieces = [](const std::string& text) {
        return [&text](const sys::TextSink& write) {
            for (std::size_t at = 0; at < text.size(); at += 65536) write(std::string_view(text).substr(at, 65536));
        };
    };
    const std::string words = "line one\nline two\n";
    const auto child = run_with_file_size_limit(2 << 20, [&] {
        Console console(stdout);
        auto archive = ReportArchive::open(dir / "report.zip", console);
        if (!archive) ::_exit(3);
        archive->add_generated("noise.txt", in_pieces(noise));
        archive->add_generated("words.txt", in_pieces(words));
        for (const auto& record : archive->records())
            std::printf("%s: %s\n", record.entry_name.c_str(), record.fate == EntryFate::Whole ? "whole" : "not whole");
        for (const auto& name : archive->emptied().unannounced) std::printf("emptied: %s\n", name.c_str());
        archive->finish();
    });
    EXPECT_EQ(child.out, "Creating report ... \n"
                         "noise.txt: not whole\nwords.txt: whole\nemptied: noise.txt\n"
                         "Report is saved into: " + dir / "report.zip\n");
    const auto entries = testing_support::read_zip(dir / "report.zip");
    ASSERT_EQ(testing_support::entry_names(entries), (std::vector<std::string>{"noise.txt", "words.txt"}));
    EXPECT_EQ(entries[0].size, 0u);
    EXPECT_EQ(entries[1].data, words);

    // Without a limit the same pieces make the entry whole.
    {
        Console console(stdout);
        auto archive = ReportArchive::open(dir / "report.zip", console);
        ASSERT_TRUE(archive.ok());
        archive->add_generated("noise.txt", in_pieces(noise));
        ASSERT_TRUE(archive->finish());
    }
    const auto whole = testing_support::read_zip(dir / "report.zip");
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].size, noise.size());  // unzip -t has checked its CRC
}

// Small files are compressed on workers and written later, in batches; a
// write that fails among them still empties only the files it fails, and
// every message comes out in the order of the files, as if each file had
// been written before the next was read.
TEST(ReportArchive, SmallFilesThatFailAreReportedInTheirPlace) {
    TempDir dir;
    std::mt19937 random(11);
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        std::string noise(64 * 1024, '\0');  // does not deflate: sizes stay predictable
        for (auto& c : noise) c = static_cast<char>(random());
        names.push_back("s" + std::to_string(i) + ".log");
        testing_support::write_file(dir / names.back(), noise);
    }
    // Four files fit under the limit; the fifth and later ones do not, but an empty entry does.
    const auto child = run_with_file_size_limit(300 * 1024, [&] {
        Console console(stdout);
        auto archive = ReportArchive::open(dir / "report.zip", console);
        if (!archive) {
            std::fflush(nullptr);
            ::_exit(3);
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i == 4) archive->add_file(dir / "gone-1.log", "logs/gone-1.log");
            if (i == 7) archive->add_file(dir / "gone-2.log", "logs/gone-2.log");
            archive->add_file(dir / names[i], "logs/" + names[i]);
        }
        archive->finish();
    });
    EXPECT_EQ(child.out, "Creating report ... \n"
                         "File " + dir / "gone-1.log doesn't exist\n"
                         "Can't write file " + dir / "s4.log\n"
                         "Can't write file " + dir / "s5.log\n"
                         "Can't write file " + dir / "s6.log\n"
                         "File " + dir / "gone-2.log doesn't exist\n"
                         "Can't write file " + dir / "s7.log\n"
                         "Can't write file " + dir / "s8.log\n"
                         "Can't write file " + dir / "s9.log\n"
                         "Report is saved into: " + dir / "report.zip\n");
    const auto entries = testing_support::read_zip(dir / "report.zip");
    ASSERT_EQ(entries.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(entries[i].name, "logs/" + names[i]);
        EXPECT_EQ(entries[i].size, i < 4 ? 64u * 1024 : 0u) << names[i];
    }
}

TEST(ReportArchive, SourceThatCannotBeOpened) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    testing_support::write_file(dir / "secret.log", "no");
    ::chmod((dir / "secret.log").c_str(), 0);
    // Root opens anything: copy as an ordinary user, in a child process.
    testing_support::RunOptions as_user;
    as_user.uid = testing_support::ordinary_user_if_root();
    const auto child = testing_support::run_function(as_user, [&] {
        Console console(stdout);
        auto archive = ReportArchive::open(dir / "report.zip", console);
        if (!archive) return 3;
        archive->add_file(dir / "secret.log", "logs/secret.log");
        archive->finish();
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out,
              "Creating report ... \n"
              "Can't open file: " + dir / "secret.log due Permission denied (os error 13)\n"
              "Report is saved into: " + dir / "report.zip\n");
    const auto entries = testing_support::read_zip(dir / "report.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "logs/secret.log");
    EXPECT_EQ(entries[0].size, 0u);
}

// A source that cannot be looked up now (no descriptor left) is not called missing.
TEST(ReportArchive, NoDescriptorLeftIsNotAMissingFile) {
    TempDir dir;
    testing_support::write_file(dir / "db.json", "{}");
    const auto child = testing_support::run_function({}, [&] {
        Console console(stdout);
        auto archive = ReportArchive::open(dir / "report.zip", console);
        if (!archive) return 3;
        std::vector<int> held;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
        archive->add_file(dir / "db.json", "db.json");
        for (int fd : held) ::close(fd);
        archive->finish();
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "Creating report ... \n"
                         "Can't open file: " + dir / "db.json due Too many open files (os error 24)\n"
                         "Report is saved into: " + dir / "report.zip\n");
}

/// The pending file as the writer writes it, but the first write that
/// `fails` picks (by its offset and bytes) fails as on a full disk.
class FileFailingOnce final : public sys::WritableFile {
public:
    using Picker = std::function<bool(std::uint64_t offset, std::string_view bytes)>;
    FileFailingOnce(sys::Fd fd, Picker fails) : real_(sys::writable_file(std::move(fd))), fails_(std::move(fails)) {}
    sys::Result<void> write_at(std::uint64_t offset, const void* data, std::size_t size,
                               std::size_t& written) override {
        if (failed_ || !fails_(offset, std::string_view(static_cast<const char*>(data), size)))
            return real_->write_at(offset, data, size, written);
        failed_ = true;
        written = 0;
        return sys::Error::from_os(ENOSPC);
    }
    sys::Result<void> truncate(std::uint64_t size) override { return real_->truncate(size); }
    sys::Result<void> sync() override { return real_->sync(); }
    sys::Result<void> close() override { return real_->close(); }

private:
    std::unique_ptr<sys::WritableFile> real_;
    Picker fails_;
    bool failed_ = false;
};

// One write of the archive that fails as on a full disk. A report without
// its summary says nothing of the run: it must not replace the earlier
// report, even when every other entry could be written. A central
// directory that fails once is written again when the archive is completed
// a second time: the report is then whole and takes the place of the
// earlier one, and finish says so, though its first attempt failed.
TEST(ReportArchive, AWriteThatFailsOnce) {
    const struct {
        const char* what;
        FileFailingOnce::Picker fails;
        const char* printed;  // after "Creating report ... "
        bool saved;
    } cases[] = {
        // The summary's data starts after its local header (30 bytes) and name.
        {"the summary's data", [](std::uint64_t offset, std::string_view) { return offset == 30 + 14; },
         "Can't write result diagnostic.txt\n"
         "Error during saving archive: No space left on device (os error 28)\n",
         false},
        {"the central directory",
         [](std::uint64_t, std::string_view bytes) { return bytes.rfind("PK\x01\x02", 0) == 0; },
         "Error during saving archive: No space left on device (os error 28)\n", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        testing_support::write_file(dir / "a.log", "data");
        testing_support::write_file(dir / "report.zip", "the earlier report");
        OutputCapture out;
        Console console(out.file());
        ArchiveEnv env;
        env.file = [&c](sys::Fd fd) { return std::make_unique<FileFailingOnce>(std::move(fd), c.fails); };
        {
            auto archive = ReportArchive::open(dir / "report.zip", console, env);
            ASSERT_TRUE(archive.ok()) << c.what;
            archive->add_results({result("", ""), result("Checking binary kestrow", "Binary /x/kestrow not found!")});
            ASSERT_TRUE(archive->add_directory("logs").ok()) << c.what;
            archive->add_file(dir / "a.log", "logs/a.log");
            EXPECT_EQ(archive->finish(), c.saved) << c.what;
        }
        EXPECT_EQ(out.text(), std::string("Creating report ... \n") + c.printed) << c.what;
        if (c.saved)
            EXPECT_EQ(testing_support::entry_names(testing_support::read_zip(dir / "report.zip")),
                      (std::vector<std::string>{"diagnostic.txt", "logs/", "logs/a.log"}))
                << c.what;
        else
            EXPECT_EQ(testing_support::read_file(dir / "report.zip"), "the earlier report") << c.what;
        EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"a.log", "report.zip"})) << c.what;
    }
}

/// Placing steps of which one fails.
class FailingPlacingSteps final : public sys::PlacingSteps {
public:
    FailingPlacingSteps(bool rename_fails, bool sync_fails) : rename_fails_(rename_fails), sync_fails_(sync_fails) {}
    sys::Result<void> rename(int directory, const std::string& from, const std::string& to) const override {
        if (rename_fails_) return sys::Error::from_os(EIO);
        return sys::system_placing_steps().rename(directory, from, to);
    }
    sys::Result<void> sync_directory(int directory) const override {
        if (sync_fails_) return sys::Error::from_os(EIO);
        return sys::system_placing_steps().sync_directory(directory);
    }

private:
    bool rename_fails_, sync_fails_;
};

// A rename that fails leaves the earlier report and says the save failed; a
// directory sync that fails after the rename leaves the new, complete
// report in place, and the save is announced as made.
TEST(ReportArchive, FailuresToPutTheArchiveInPlace) {
    const struct {
        bool rename_fails, sync_fails, saved;
    } cases[] = {{true, false, false}, {false, true, true}};
    for (const auto& c : cases) {
        TempDir dir;
        testing_support::write_file(dir / "report.zip", "the earlier report");
        OutputCapture out;
        Console console(out.file());
        const FailingPlacingSteps steps(c.rename_fails, c.sync_fails);
        ArchiveEnv env;
        env.placing = &steps;
        {
            auto archive = ReportArchive::open(dir / "report.zip", console, env);
            ASSERT_TRUE(archive.ok());
            archive->add_results({result("", "")});
            EXPECT_EQ(archive->finish(), c.saved) << c.rename_fails;
        }
        EXPECT_EQ(files_in(dir.path()), std::set<std::string>{"report.zip"}) << c.rename_fails;
        if (c.saved) {
            EXPECT_EQ(out.text(), "Creating report ... \nReport is saved into: " + dir / "report.zip\n");
            EXPECT_EQ(testing_support::entry_names(testing_support::read_zip(dir / "report.zip")),
                      std::vector<std::string>{"diagnostic.txt"});
        } else {
            EXPECT_EQ(out.text(), "Creating report ... \nError during saving archive: Input/output error (os error 5)\n");
            EXPECT_EQ(testing_support::read_file(dir / "report.zip"), "the earlier report");
        }
    }
}

}  // namespace
}  // namespace diagnostic
