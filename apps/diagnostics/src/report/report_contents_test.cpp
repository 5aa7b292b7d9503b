/*
 * Checks the words a person reads at the end of a run. The tests build entry records by hand, pass
 * them through sort_contents, set on the result what that call is not given (journal_lines,
 * read_as), and compare what closing_line and left_out_hints return with literal text. Whole texts
 * are compared through unmarked; tests that run a remedy keep the marks, which show where a
 * command begins and ends. Such commands go to a real bash, so that the shell itself judges the
 * quoting.
 */
#include "report/report_contents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <gtest/gtest.h>

#include "checks/hint_text.h"
#include "process.h"
#include "report/report_hints.h"
#include "temp_dir.h"

namespace diagnostic {
namespace {

// W counts as held; the others leave an entry out, each in its own words: for a log, R "could not
// be read", U "could not be written", and M "vanished" or "could not be reached", by its error
// kind.
constexpr auto W = EntryFate::Whole;
constexpr auto M = EntryFate::Missing;
constexpr auto R = EntryFate::Unreadable;
constexpr auto U = EntryFate::Unwritten;

// For a log, the default kind Other gives the plain "could not be read" or "could not be reached";
// a test that wants the advice on ownership must name AccessDenied, and one for a vanished log
// NotFound.
EntryRecord rec(const std::string& name, EntryFate fate, sys::ErrorKind kind = sys::ErrorKind::Other) {
    return {name, fate, kind};
}

// Both lists come by value, so kAllSettings stays unchanged from row to row. The order of the logs
// matters: the texts name them in the order given here.
std::vector<EntryRecord> with(std::vector<EntryRecord> logs, std::vector<EntryRecord> rest) {
    logs.insert(logs.end(), rest.begin(), rest.end());
    return logs;
}

// Holds two of the tool's own entries beside the three settings files, all whole, and no log. By
// itself, with no directory error, it stands for a complete report from an empty log directory.
const std::vector<EntryRecord> kAllSettings = {rec("db.json", W), rec("local.json", W), rec("kestrow.conf", W),
                                               rec("system.txt", W), rec("journal.txt", W)};
const std::string kPrivate = "; this tool sends nothing itself. It holds what is private: your settings, logs, "
                             "paths with your user name and the service's journal.";
const std::string kSend = ". Send '/home/ana/My Documents/kestrow-diagnostic.zip' to Kestrow support";

/// What bash prints to standard output running `script`.
std::string bash_output(const std::string& script) {
    // popen runs its text through sh, so shell_quoted makes the script one word that reaches bash
    // unchanged. Bash is named outright because not every sh knows the $'...' form checked below.
    // Standard error is not captured.
    std::string out;
    FILE* shell = ::popen(("/bin/bash -c " + shell_quoted(script)).c_str(), "r");
    if (shell == nullptr) return "(bash could not be started)";
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) out.append(buffer, n);
    ::pclose(shell);
    return out;
}

// "Ready" only when nothing support needs was left out; otherwise the line
// says what is in the report and what is not, and why.
TEST(ReportContents, TheClosingLineSaysWhatTheReportHolds) {
    const sys::Error missing = sys::Error::from_os(ENOENT);
    // Each line is the closing line only up to the advice to send; the loop adds the rest. Rows
    // may stop after line, so a new field belongs at the end, with a default.
    const struct {
        const char* what;
        std::vector<EntryRecord> records;
        std::optional<sys::Error> log_directory_error;
        std::string line;
        // True for every row but the last, though ReportContents starts with false. It does not
        // decide alone: where journal.txt is unwritten it stays true, yet held leaves the journal
        // out.
        bool journal_lines = true;
        // What of the person's own the line says the report holds.
        std::string held = "your settings, logs, paths with your user name and the service's journal";
    } cases[] = {
        {"whole", with({rec("logs/a.log", W), rec("logs/b.log", W)}, kAllSettings), std::nullopt,
         "The report is ready (2.7 MiB). It holds 2 of 2 logs, db.json, local.json and kestrow.conf, facts about "
         "this system and the service's journal"},
        {"no kestrow.conf, which many never write",
         with({rec("logs/a.log", W)}, {rec("db.json", W), rec("local.json", W), rec("kestrow.conf", M),
                                      rec("system.txt", W), rec("journal.txt", W)}),
         std::nullopt,
         "The report is ready (2.7 MiB). It holds 1 of 1 log, db.json and local.json (no kestrow.conf), facts "
         "about this system and the service's journal"},
        {"logs left out",
         with({rec("logs/a.log", W), rec("logs/old", R, sys::ErrorKind::NotRegular),
               rec("logs/root-only.log", R, sys::ErrorKind::AccessDenied), rec("logs/b.log", W), rec("logs/c.log", W),
               rec("logs/d.log", W), rec("logs/big.log", U)},
              {rec("db.json", W), rec("local.json", W), rec("kestrow.conf", M), rec("system.txt", W),
               rec("journal.txt", W)}),
         std::nullopt,
         "The report is incomplete (2.7 MiB). It holds 4 of 7 logs (2 could not be read: old, root-only.log; 1 "
         "could not be written: big.log), db.json and local.json (no kestrow.conf), facts about this system and "
         "the service's journal"},
        {"no log directory, no settings",
         {rec("db.json", M), rec("local.json", M), rec("kestrow.conf", M), rec("system.txt", W),
          rec("journal.txt", U)},
         missing,
         "The report is incomplete (2.7 MiB). It holds no logs (there is no log directory), no settings files "
         "(no db.json; no local.json; no kestrow.conf), facts about this system and the service's journal "
         "(journal.txt could not be written)", true, "paths with your user name"},
        {"a log directory that may not be read", kAllSettings, sys::Error::from_os(EACCES),
         "The report is incomplete (2.7 MiB). It holds no logs (the log directory could not be read), db.json, "
         "local.json and kestrow.conf, facts about this system and the service's journal", true,
         "your settings, paths with your user name and the service's journal"},
        {"an empty log directory, a settings file unreadable",
         {rec("db.json", R), rec("local.json", W), rec("kestrow.conf", W), rec("system.txt", W),
          rec("journal.txt", W)},
         std::nullopt,
         "The report is incomplete (2.7 MiB). It holds no logs (the log directory is empty), local.json and "
         "kestrow.conf (db.json could not be read), facts about this system and the service's journal", true,
         "your settings, paths with your user name and the service's journal"},
        // Three names show whole; from four on, the first three and how many more.
        {"three names", with({rec("logs/1", R), rec("logs/2", R), rec("logs/3", R)}, kAllSettings), std::nullopt,
         "The report is incomplete (2.7 MiB). It holds 0 of 3 logs (3 could not be read: 1, 2, 3), db.json, "
         "local.json and kestrow.conf, facts about this system and the service's journal", true,
         "your settings, paths with your user name and the service's journal"},
        {"four names", with({rec("logs/1", R), rec("logs/2", R), rec("logs/3", R), rec("logs/4", R)}, kAllSettings),
         std::nullopt,
         "The report is incomplete (2.7 MiB). It holds 0 of 4 logs (4 could not be read: 1, 2, 3 and 1 more), "
         "db.json, local.json and kestrow.conf, facts about this system and the service's journal", true,
         "your settings, paths with your user name and the service's journal"},
        {"many names",
         with({rec("logs/1", R), rec("logs/2", R), rec("logs/3", R), rec("logs/4", R), rec("logs/5", R)}, kAllSettings),
         std::nullopt,
         "The report is incomplete (2.7 MiB). It holds 0 of 5 logs (5 could not be read: 1, 2, 3 and 2 more), "
         "db.json, local.json and kestrow.conf, facts about this system and the service's journal", true,
         "your settings, paths with your user name and the service's journal"},
        {"logs gone and out of reach",
         with({rec("logs/a.log", W), rec("logs/gone.log", M, sys::ErrorKind::NotFound),
               rec("logs/loop.log", M, sys::ErrorKind::Other), rec("logs/closed.log", M, sys::ErrorKind::AccessDenied)},
              kAllSettings),
         std::nullopt,
         "The report is incomplete (2.7 MiB). It holds 1 of 4 logs (1 vanished: gone.log; 2 could not be reached: "
         "loop.log, closed.log), db.json, local.json and kestrow.conf, facts about this system and the service's "
         "journal"},
        {"journal.txt says only why it holds no journal", kAllSettings, std::nullopt,
         "The report is ready (2.7 MiB). It holds no logs (the log directory is empty), db.json, local.json and "
         "kestrow.conf, facts about this system, but no lines of the service's journal", false,
         "your settings and paths with your user name"},
    };
    for (const auto& c : cases) {
        auto contents = sort_contents(c.records, "/home/ana/.local/state/Kestrow", c.log_directory_error);
        contents.journal_lines = c.journal_lines;
        // Taken from the expected text, so a row can't contradict itself: a line that opens with
        // "incomplete" must also say "even so" after the advice to send.
        const bool ready = c.line.rfind("The report is ready", 0) == 0;
        // 2831155 bytes divided by 1048576 is just under 2.7, shown with one decimal as the 2.7
        // MiB of each row.
        EXPECT_EQ(unmarked(closing_line("/home/ana/My Documents/kestrow-diagnostic.zip", 2831155, contents)),
                  c.line + kSend + (ready ? "" : " even so") + "; this tool sends nothing itself. It holds what is "
                                                                  "private: " + c.held + ".")
            << c.what;
    }
}

// A report too large for most e-mail says so.
TEST(ReportContents, ALargeReportIsTooLargeForMail) {
    const auto contents = sort_contents(kAllSettings, "/l", std::nullopt);
    // Exactly 20 MiB, 20971520 bytes, brings no word about e-mail; the next check adds one byte,
    // which does, though the size still shows as 20.0 MiB.
    EXPECT_EQ(unmarked(closing_line("/r.zip", 20u << 20, contents)).find("e-mail"), std::string::npos);
    EXPECT_NE(unmarked(closing_line("/r.zip", (20u << 20) + 1, contents))
                  .find(". Send /r.zip to Kestrow support (at 20.0 MiB it is too large for most e-mail: ask them "
                        "where to upload it); this tool sends nothing itself."),
              std::string::npos);
}

// The line names the real file, pasted into a shell as it shows, whatever
// bytes its path holds.
TEST(ReportContents, TheCommandNamesTheRealFile) {
    const auto contents = sort_contents(kAllSettings, "/l", std::nullopt);
    // Cuts the path's word out of the line: it skips the 7 characters of ". Send " and stops at
    // the last " to Kestrow support", so the same words inside a path would not cut it short.
    const auto command = [&](const sys::Path& path) {
        const std::string line = unmarked(closing_line(path, std::nullopt, contents));
        const auto from = line.find(". Send ") + 7;
        return line.substr(from, line.rfind(" to Kestrow support") - from);
    };
    EXPECT_EQ(command("/home/ana/Documents/kestrow-diagnostic.zip"), "/home/ana/Documents/kestrow-diagnostic.zip");
    EXPECT_EQ(command("/home/ana/My Documents/r.zip"), "'/home/ana/My Documents/r.zip'");
    EXPECT_EQ(command("/home/\xE6\x97\xA5/r.zip"), "'/home/\xE6\x97\xA5/r.zip'");
    // The three bytes after "a" are U+202E, which reverses the reading direction and would
    // disguise the name; the newline would break the line. Both become hex escapes, which need the
    // $'...' form, where the quote and the backslash take a backslash each.
    EXPECT_EQ(command("/home/a\xE2\x80\xAEpiz.r/it's\\\n.zip"),
              "$'/home/a\\xe2\\x80\\xaepiz.r/it\\'s\\\\\\x0a.zip'");
    // The byte FF occurs in no valid UTF-8, so there is no character to show and its number stands
    // instead.
    EXPECT_EQ(command("/home/\xFF/r.zip"), "$'/home/\\xff/r.zip'");
    // The shell takes it back as the very bytes.
    const sys::Path evil = "/tmp/a\xE2\x80\xAE" "b'c\\d\ne\xFF";
    // printf %s adds no newline, so the output must equal the path byte for byte. The literal
    // above is split after \xAE because a hex escape in C++ takes in every hex digit that follows,
    // and "b" is one.
    EXPECT_EQ(bash_output("printf %s " + command(evil)), evil);
}

/// The hints as a person reads them.
std::vector<std::string> hints_as_read(const ReportContents& contents) {
    auto hints = left_out_hints(contents);
    for (auto& hint : hints) hint = unmarked(hint);
    return hints;
}

/// A log of the user's own that its mode keeps from being read.
EntryRecord locked(const std::string& name) {
    EntryRecord r = rec(name, EntryFate::Unreadable, sys::ErrorKind::AccessDenied);
    // While read_as is empty, this flag parts the two AccessDenied cases: with it the hint offers
    // chmod, without it chown.
    r.yours = true;
    return r;
}

// Each cause that left logs out gets a hint with the remedy for that cause.
TEST(ReportContents, EachCauseOfLeftOutLogsHasItsHint) {
    const sys::Path dir = "/home/ana/.local/state/Kestrow";
    const auto none = hints_as_read(sort_contents(with({rec("logs/a.log", W)}, kAllSettings), dir, std::nullopt));
    EXPECT_TRUE(none.empty());
    // Eight records give five hints: the two locked logs share one, and two records give none,
    // namely big.log, whose writing failed, and vanished.log, which is missing with NotFound.
    const auto hints = hints_as_read(sort_contents(
        with({rec("logs/root.log", R, sys::ErrorKind::AccessDenied), rec("logs/old", R, sys::ErrorKind::NotRegular),
              rec("logs/gone.log", R, sys::ErrorKind::Other), rec("logs/big.log", U), locked("logs/mine.log"),
              locked("logs/also-mine.log"), rec("logs/loop.log", M, sys::ErrorKind::Other),
              rec("logs/vanished.log", M, sys::ErrorKind::NotFound)},
             kAllSettings),
        dir, std::nullopt));
    ASSERT_EQ(hints.size(), 5u);
    EXPECT_EQ(hints[0], "Hint: you may not read 1 log in " + dir + " (root.log), so it is empty in the report: it "
                        "belongs to another user, often root when Kestrow ran through sudo. Make it yours (sudo "
                        "chown \"$USER\" " + dir + "/*) and run again.");
    // A file of your own that its mode keeps you from reading: no chown helps.
    EXPECT_EQ(hints[1], "Hint: you may not read 2 logs in " + dir + " (mine.log, also-mine.log), though they are "
                        "yours, they are set to be unreadable (their modes), so they are empty in the report. Let yourself read them "
                        "(chmod u+r " + dir + "/*) and run again.");
    // rfind from position 0 matches only at the start, so the rest of this hint and the next is
    // left unchecked.
    EXPECT_EQ(hints[2].rfind("Hint: 1 entry of " + dir + " is not a file (old)", 0), 0u) << hints[2];
    EXPECT_EQ(hints[3].rfind("Hint: 1 log in " + dir + " could not be read (gone.log)", 0), 0u) << hints[3];
    // A path whose status could not be had for another reason than its absence.
    EXPECT_EQ(hints[4], "Hint: 1 log in " + dir + " could not be reached (loop.log), so the report holds no entry "
                        "for it: a symbolic link on the way loops or names too long a name, or you may not search a "
                        "directory on the way. ls -lL " + dir + " shows which.");
    // Root reading for a user: what that user may not read, and no chown, which would follow a link.
    for (const bool one : {true, false}) {
        std::vector<EntryRecord> logs = {rec("logs/kestrow.log", R, sys::ErrorKind::AccessDenied)};
        if (!one) logs.push_back(rec("logs/db.log", R, sys::ErrorKind::AccessDenied));
        auto contents = sort_contents(with(logs, kAllSettings), dir, std::nullopt);
        // Set after sorting, since sort_contents is not told the account. The same kind of record
        // as root.log above now gets an explanation and no command.
        contents.read_as = "ana";
        const auto as_root = hints_as_read(contents);
        ASSERT_EQ(as_root.size(), 1u);
        EXPECT_EQ(as_root[0], one ? "Hint: this runs as root for ana, whose HOME it is, and reads only what ana may "
                                    "read: kestrow.log leads to a file that ana may not read, so it is empty in the "
                                    "report."
                                  : "Hint: this runs as root for ana, whose HOME it is, and reads only what ana may "
                                    "read: kestrow.log, db.log lead to files that ana may not read, so they are empty "
                                    "in the report.");
    }
    // EACCES and EIO carry the system's reason in brackets; for ENOENT the sentence itself says
    // it.
    const struct {
        int error;
        std::string start;
    } directory_cases[] = {
        {ENOENT, "Hint: there is no log directory " + dir + ", so the report holds no logs."},
        {EACCES, "Hint: you may not read the log directory " + dir + " (Permission denied)"},
        {EIO, "Hint: the log directory " + dir + " could not be read (Input/output error)"},
    };
    for (const auto& c : directory_cases) {
        const auto h = hints_as_read(sort_contents(kAllSettings, dir, sys::Error::from_os(c.error)));
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].rfind(c.start, 0), 0u) << h[0];
    }
}

// The remedies name the log directory as one shell word, a blank in its
// path and all, with the glob outside the quotes: a shell runs them on the
// very files. Each is run with printf in the place of its program.
TEST(ReportContents, RemediesTakeALogDirectoryWithABlankAsOneWord) {
    testing_support::TempDir home;
    const sys::Path dir = home / "My Logs";
    // Two files, so that the glob must expand to both; a glob inside the quotes would reach printf
    // as a literal star.
    testing_support::write_file(dir + "/a.log", "");
    testing_support::write_file(dir + "/b.log", "");
    const auto files = "ana\n" + dir + "/a.log\n" + dir + "/b.log\n";
    const auto denied = sort_contents(with({rec("logs/a.log", R, sys::ErrorKind::AccessDenied)}, kAllSettings), dir,
                                      std::nullopt);
    const auto mine = sort_contents(with({locked("logs/a.log")}, kAllSettings), dir, std::nullopt);
    const auto closed = sort_contents(kAllSettings, dir, sys::Error::from_os(EACCES));
    const struct {
        const ReportContents* contents;
        std::string program;  // the words before the arguments
        std::string arguments;
    } cases[] = {
        {&denied, "sudo chown", files},
        {&closed, "sudo chown -R", "ana\n" + dir + "/\n"},
        {&mine, "chmod u+r", dir + "/a.log\n" + dir + "/b.log\n"},
    };
    for (const auto& c : cases) {
        const auto hints = left_out_hints(*c.contents);
        ASSERT_EQ(hints.size(), 1u) << c.program;
        // The mark before the program makes this the start of a command, not the same words in the
        // sentence around it.
        const auto from = hints[0].find(std::string(1, kWholeBegin) + c.program + " ");
        ASSERT_NE(from, std::string::npos) << c.program;
        const auto to = hints[0].find(kWholeEnd, from);
        // Skips the opening mark, the program and a blank: for "sudo chown" 1 + 10 + 1 = 12
        // characters. The length takes the same 12 off the distance to the closing mark.
        const std::string arguments = hints[0].substr(from + c.program.size() + 2, to - from - c.program.size() - 2);
        // printf uses its format again for each argument, so each word gets its own line, and a
        // path split at its blank would show as two.
        EXPECT_EQ(bash_output("USER=ana; printf '%s\\n' " + arguments), c.arguments) << arguments;
    }
}

// A directory that is a symbolic link: the step that makes it the user's
// changes the directory itself, not only the link (run here for real, as
// root, with sudo standing aside).
TEST(ReportContents, AChownStepReachesTheDirectoryBehindALink) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing an owner needs root";
    testing_support::TempDir home;
    const sys::Path target = home / "real", link = home / "Documents";
    testing_support::write_file(target + "/old.log", "");
    ASSERT_EQ(::symlink("real", link.c_str()), 0);
    const int user = testing_support::ordinary_user_if_root();
    const auto closed = sort_contents(kAllSettings, link, sys::Error::from_os(EACCES));
    // Both hints are given the link, never its target. The final false says that the directory is
    // not the user's, the case in which not_created_line offers chown and not chmod.
    const struct {
        const char* what;
        std::string hint;
    } cases[] = {
        {"log directory", left_out_hints(closed).at(0)},
        {"Documents", not_created_line(link, link + "/kestrow-diagnostic.zip", sys::Error::from_os(EACCES), false)},
    };
    for (const auto& c : cases) {
        // Back to root before each case; otherwise the second would pass on the owner that the
        // first had set.
        ASSERT_EQ(::chown(target.c_str(), 0, 0), 0);
        const auto from = c.hint.find(std::string(1, kWholeBegin) + "sudo chown -R ");
        ASSERT_NE(from, std::string::npos) << c.what << ": " << c.hint;
        const std::string command = c.hint.substr(from + 1, c.hint.find(kWholeEnd, from) - from - 1);
        // The shell function takes the place of sudo and runs its arguments as they come. USER
        // holds a numeric id, which chown accepts like a name.
        bash_output("sudo() { \"$@\"; }; USER=" + std::to_string(user) + "; " + command);
        struct stat info {};
        // Reads the owner through the real directory's own path, so a chown that touched only the
        // link would leave 0 here and fail.
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(static_cast<int>(info.st_uid), user) << c.what << ": " << command;
    }
}

}  // namespace
}  // namespace diagnostic
