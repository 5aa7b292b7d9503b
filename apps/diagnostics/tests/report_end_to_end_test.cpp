// The report step as a user meets it: the whole program in a temporary HOME.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/settings/templates.h"
#include "world.h"
#include "zip_reader.h"

namespace {

using testing_support::designed_entries;
using testing_support::entry_names;
using testing_support::read_zip;
using testing_support::World;

/// What the program printed after the check lines.
std::string report_messages(const std::string& out) {
    // Cuts off the check lines, so tests can compare the rest exactly and any extra or missing
    // message fails them.
    const auto start = out.find("Creating report ... \n");
    if (start != std::string::npos) return out.substr(start);
    // A run that finds no documents directory in the user's settings never prints "Creating
    // report", so its error line marks the start instead. With neither marker the whole output
    // comes back, and a failed comparison then shows everything the program said.
    const auto error = out.find("Error: Can't save report");
    return error == std::string::npos ? out : out.substr(error);
}

// Writes all three settings files, the two JSON ones straight from the templates they are checked
// against. A test that uses this expects no "doesn't exist" line for settings and all three
// entries in the archive; tests about missing files write their own subset.
void settings_files(const World& world) {
    testing_support::write_file(world.config_dir() + "/db.json", diagnostic::DB_TEMPLATE);
    testing_support::write_file(world.config_dir() + "/local.json", diagnostic::LOCAL_TEMPLATE);
    testing_support::write_file(world.config_dir() + "/kestrow.conf", "mode=desktop\n");
}

TEST(ReportEndToEnd, LogsAndSettingsInOrder) {
    World world;
    world.documents();
    settings_files(world);
    testing_support::write_file(world.log_dir() + "/a.log", "started\n");
    // A directory among the logs cannot be packed as a file: it costs one "Can't read file" line
    // but still gets an entry, with no data.
    testing_support::make_dirs(world.log_dir() + "/old");
    const auto run = world.run();
    EXPECT_EQ(run.exit_code, 0);
    const std::string logs = world.log_dir();
    // The whole text can be compared because only one of the two log names produces a message;
    // with two, directory order would decide which came first.
    EXPECT_EQ(report_messages(run.out), "Creating report ... \n"
                                        "Can't read file " + logs + "/old\n"
                                        "Report is saved into: " + world.archive() + "\n"
                                        "Diagnostic finished\n");
    const auto entries = designed_entries(read_zip(world.archive()));
    const auto names = entry_names(entries);
    // This has to be an ASSERT: the iterator ranges and the indexes up to 6 below would run past
    // the end of a shorter list.
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[0], "diagnostic.txt");
    EXPECT_EQ(names[1], "logs/");
    // The listing is not sorted: the two log entries come in directory order.
    EXPECT_EQ(std::set<std::string>(names.begin() + 2, names.begin() + 4),
              (std::set<std::string>{"logs/a.log", "logs/old"}));
    // The settings follow the logs in a fixed order, so positions 4 to 6 hold whichever way the
    // two logs were listed.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.end()),
              (std::vector<std::string>{"db.json", "local.json", "kestrow.conf"}));
    // Looked up by name, since a.log may be at index 2 or 3.
    for (const auto& e : entries) {
        if (e.name == "logs/a.log") {
            EXPECT_EQ(e.data, "started\n");
        }
        if (e.name == "logs/old") {
            EXPECT_EQ(e.size, 0u);
        }
    }
    EXPECT_EQ(entries[4].data, std::string(diagnostic::DB_TEMPLATE));
    EXPECT_EQ(entries[6].data, "mode=desktop\n");
}

// Three runs share one HOME, and each checks the archive it has just written: first with an empty
// log directory, then with one oddly named file, then with a subdirectory and a dangling link.
TEST(ReportEndToEnd, LogDirectoryVariants) {
    World world;
    world.documents();
    settings_files(world);
    const std::string logs = world.log_dir();
    // An empty log directory is not a missing one: it gives no message, and the "logs/" entry is
    // there all the same.
    testing_support::make_dirs(logs);
    auto run = world.run();
    EXPECT_EQ(report_messages(run.out), "Creating report ... \nReport is saved into: " + world.archive() +
                                            "\nDiagnostic finished\n");
    EXPECT_EQ(entry_names(designed_entries(read_zip(world.archive()))),
              (std::vector<std::string>{"diagnostic.txt", "logs/", "db.json", "local.json", "kestrow.conf"}));

    // What only the whole program shows: names from the listing that are not
    // UTF-8 (links, FIFOs and devices are the report archive's own tests).
    testing_support::write_file(logs + "/bad\xFF.log", "latin");
    run = world.run();
    const auto entries = designed_entries(read_zip(world.archive()));
    // The lone byte FF is no valid UTF-8, so the entry name carries U+FFFD (EF BF BD) in its
    // place. The data checked next shows that the file was still opened by its real name.
    ASSERT_EQ(entry_names(entries), (std::vector<std::string>{"diagnostic.txt", "logs/", "logs/bad\xEF\xBF\xBD.log",
                                                              "db.json", "local.json", "kestrow.conf"}));
    EXPECT_EQ(entries[2].data, "latin");

    // A subdirectory gets an empty entry; a dangling link none.
    ::unlink((logs + "/bad\xFF.log").c_str());
    testing_support::make_dirs(logs + "/old");
    ASSERT_EQ(::symlink("/nonexistent/gone.log", (logs + "/gone.log").c_str()), 0);
    run = world.run();
    // Searched for one at a time, because the listing may give old and gone.log in either order.
    EXPECT_NE(run.out.find("Can't read file " + logs + "/old\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("File " + logs + "/gone.log doesn't exist\n"), std::string::npos) << run.out;
    const auto later = designed_entries(read_zip(world.archive()));
    ASSERT_EQ(entry_names(later), (std::vector<std::string>{"diagnostic.txt", "logs/", "logs/old", "db.json",
                                                             "local.json", "kestrow.conf"}));
    EXPECT_EQ(later[2].data, "");
}

// The log directory is never created here and kestrow.conf is never written. The first yields the
// system's error text but keeps its "logs/" entry; the second yields a message and no entry.
TEST(ReportEndToEnd, MissingSettingsAndOldTimes) {
    World world;
    world.documents();
    testing_support::write_file(world.config_dir() + "/db.json", "{}");
    testing_support::write_file(world.config_dir() + "/local.json", "{}");
    // Access and modification time, both 86400 seconds after the epoch. Zip's DOS time stamps
    // cannot go below 1980, so the entry is expected to carry the earliest one, 1980-01-01
    // 00:00:00.
    const timespec old[2] = {{86400, 0}, {86400, 0}};  // 1970
    ASSERT_EQ(::utimensat(AT_FDCWD, (world.config_dir() + "/db.json").c_str(), old, 0), 0);
    const auto run = world.run();
    EXPECT_EQ(report_messages(run.out),
              "Creating report ... \n"
              "Could not read the log directory: No such file or directory (os error 2)\n"
              "File " + world.config_dir() + "/kestrow.conf doesn't exist\n"
              "Report is saved into: " + world.archive() + "\n"
              "Diagnostic finished\n");
    const auto entries = designed_entries(read_zip(world.archive()));
    ASSERT_EQ(entry_names(entries), (std::vector<std::string>{"diagnostic.txt", "logs/", "db.json", "local.json"}));
    EXPECT_EQ(entries[2].time, "1980-01-01 00:00:00");
}

// Logs and settings files whose status cannot be had, for whatever reason,
// "doesn't exist" on standard output, in the checks and the report alike,
// and get no entry.
TEST(ReportEndToEnd, PathsOutOfReachDoNotExist) {
    const int user = testing_support::ordinary_user_if_root();  // root may search any directory
    World world;
    world.documents();
    const std::string logs = world.log_dir(), config = world.config_dir();
    testing_support::write_file(logs + "/a.log", "a");
    testing_support::write_file(world.home() + "/closed/b.log", "b");
    testing_support::write_file(config + "/db.json", diagnostic::DB_TEMPLATE);
    // Each link fails for a different reason: this one points to itself, the next has a 300-byte
    // target name, over the usual limit of 255, and the third leads into a directory that is about
    // to lose its search permission.
    ASSERT_EQ(::symlink("loop.log", (logs + "/loop.log").c_str()), 0);
    ASSERT_EQ(::symlink(std::string(300, 'n').c_str(), (logs + "/long.log").c_str()), 0);
    ASSERT_EQ(::symlink("../../../closed/b.log", (logs + "/behind.log").c_str()), 0);
    // Comes after all files are made, so that they change owner too, and the 0600 modes set next
    // then apply to the run's user as owner.
    if (user >= 0) world.give_home_to(user);
    ::chmod((world.home() + "/closed").c_str(), 0600);  // listable, not searchable
    ::chmod(config.c_str(), 0600);
    testing_support::RunOptions options;
    options.uid = user;
    // The modes are restored right after the run, before the first ASSERT that could leave the
    // test early with the directories still closed.
    const auto run = world.run({}, {}, options);
    ::chmod((world.home() + "/closed").c_str(), 0700);
    ::chmod(config.c_str(), 0700);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // db.json exists but sits behind the unsearchable config directory, while local.json and
    // kestrow.conf were never written; the output must word both cases alike.
    for (const std::string& line :
         {"Checking db structure for " + config + "/db.json ... FAIL\n Reason: " + config + "/db.json doesn't exist\n",
          "Checking db structure for " + config + "/local.json ... FAIL\n Reason: " + config +
              "/local.json doesn't exist\n",
          "File " + logs + "/loop.log doesn't exist\n", "File " + logs + "/long.log doesn't exist\n",
          "File " + logs + "/behind.log doesn't exist\n", "File " + config + "/db.json doesn't exist\n",
          "File " + config + "/local.json doesn't exist\n", "File " + config + "/kestrow.conf doesn't exist\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "in:\n" << run.out.substr(0, 4000);
    // These wordings would mean that a path got past the status check and failed only on opening.
    EXPECT_EQ(run.out.find("Can't open file"), std::string::npos) << run.out.substr(0, 4000);
    EXPECT_EQ(run.out.find("can't be opened"), std::string::npos) << run.out.substr(0, 4000);
    // The one readable log is still packed, so the unreachable paths beside it do not stop the
    // listing.
    EXPECT_EQ(entry_names(designed_entries(read_zip(world.archive()))),
              (std::vector<std::string>{"diagnostic.txt", "logs/", "logs/a.log"}));
}

// b.log alone must remain: the second archive is built anew, and nothing of the first, such as
// a.log, is carried over.
TEST(ReportEndToEnd, SecondRunReplacesTheFirst) {
    World world;
    world.documents();
    testing_support::write_file(world.log_dir() + "/a.log", "a");
    testing_support::write_file(world.log_dir() + "/b.log", "b");
    world.run();
    ::unlink((world.log_dir() + "/a.log").c_str());
    world.run();
    EXPECT_EQ(entry_names(designed_entries(read_zip(world.archive()))), (std::vector<std::string>{"diagnostic.txt", "logs/", "logs/b.log"}));
}

// A disk that fills up at a chosen byte (a file-size limit) reaches each
// failure message of the report step, in order, and leaves no archive.
TEST(ReportEndToEnd, WritesThatFailReachEachMessage) {
    World world;
    world.documents();
    // A run without a limit, made only to measure how many bytes the summary entry takes.
    world.run();
    // Where the second entry, "logs/", starts: the summary ends there.
    const std::string first = testing_support::read_file(world.archive());
    // Every local file header in a zip starts with this signature. The search begins at 4 to pass
    // over the first entry's own at offset 0, so the result is also the length of that entry.
    const auto logs_entry = first.find("PK\x03\x04", 4);
    ASSERT_NE(logs_entry, std::string::npos);
    // The measuring run's archive has to go, or the access check at the end of each case would
    // find it.
    ASSERT_EQ(::unlink(world.archive().c_str()), 0);
    const std::string config = world.config_dir();
    // No settings files were written, so these three lines appear in both cases, followed by the
    // failure to save.
    const std::string tail = "File " + config + "/db.json doesn't exist\n"
                             "File " + config + "/local.json doesn't exist\n"
                             "File " + config + "/kestrow.conf doesn't exist\n"
                             "Error during saving archive: File too large (os error 27)\n"
                             "Diagnostic finished\n";
    const std::string directory_failed = "Can't create directory logs due File too large (os error 27)\n";
    const std::string second_attempt = "The report archive could not be completed: File too large (os error 27)\n";
    // The first limit is 44 bytes: the 30 fixed bytes of a zip local header plus the 14 characters
    // of "diagnostic.txt". The second is the measured offset, so the summary fits exactly and the
    // next header does not.
    struct Case {
        long long limit;
        std::string messages, err;
    } cases[] = {
        // Room for the summary's header only: its data cannot be written, and
        // without it the archive is not even tried.
        {30 + 14, "Creating report ... \nCan't write result diagnostic.txt\n" + directory_failed + tail, ""},
        // Room for the summary: the directory entry cannot be added.
        {static_cast<long long>(logs_entry), "Creating report ... \n" + directory_failed + tail, second_attempt},
    };
    for (const auto& c : cases) {
        testing_support::RunOptions options;
        options.file_size_limit = c.limit;
        const auto run = world.run({}, {}, options);
        // Losing the archive is reported in the messages and does not change the exit code.
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(report_messages(run.out), c.messages) << c.limit;
        // Standard error tells the cases apart: only the second, where the summary was written,
        // goes on to try completing the archive.
        EXPECT_EQ(run.err, c.err) << c.limit;
        EXPECT_NE(::access(world.archive().c_str(), F_OK), 0) << c.limit;
    }
}

// The user-dirs file names a desktop but no documents directory. ~/Documents is created all the
// same, to show that the program does not fall back on it.
TEST(ReportEndToEnd, NoDocumentsLineMeansNoArchiveAnywhere) {
    World world;
    testing_support::write_file(world.home() + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    testing_support::make_dirs(world.home() + "/Documents");
    const auto run = world.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(report_messages(run.out), "Error: Can't save report because home dir not found!\nDiagnostic finished\n");
    EXPECT_NE(::access(world.archive().c_str(), F_OK), 0);
}

// Here the documents line is present but its directory is not on disk. Unlike a missing line, this
// ends the run with exit code 1, the reason on standard error and no "Diagnostic finished".
TEST(ReportEndToEnd, DocumentsDirectoryMissingOnDiskEndsTheProgram) {
    World world;
    const std::string documents = world.documents("Dokumente", false);
    const auto run = world.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(report_messages(run.out), "Creating report ... \n");
    EXPECT_EQ(run.err, "Can't create report " + documents + "/kestrow-diagnostic.zip\n");
}

}  // namespace
