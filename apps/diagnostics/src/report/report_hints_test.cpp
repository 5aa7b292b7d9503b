/*
 * Reads each sentence of report_hints.cpp by calling its three functions with made-up reasons,
 * errors and counters. Nothing is written and no command is run: the paths are plain text, and the
 * results are compared without their marks. Where the wording is long, only its beginning is
 * fixed; elsewhere the whole line must match, so a change of words there has to be made here too.
 */
#include "report/report_hints.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "checks/hint_text.h"
#include "console/console.h"
#include "output_capture.h"

namespace diagnostic {
namespace {

// When no report is written, the closing line says so, why, and the one
// step that fixes it; the whole-program tests show these on a real
// terminal, here every branch is read.
TEST(ReportHints, EachReasonForNoDocumentsHasItsOwnRemedy) {
    const sys::Path file = "/home/ana/.config/user-dirs.dirs";
    // One row for each reason that the switch in no_documents_line names, so a new reason needs a
    // row here. The text in says is only the start of the sentence.
    const struct {
        NoDocuments why;
        const char* says;
    } cases[] = {
        {NoDocuments::NoFile, "No report was written: nothing names your Documents directory (there is no "
                              "/home/ana/.config/user-dirs.dirs). Write that file: xdg-user-dirs-update"},
        {NoDocuments::Unreadable, "No report was written: the file that names your Documents directory can't be read"},
        {NoDocuments::NoLine, "No report was written: your Documents directory is not named in "
                              "/home/ana/.config/user-dirs.dirs. Add the line XDG_DOCUMENTS_DIR=\"$HOME/Documents\""},
        {NoDocuments::Unquoted, "No report was written: your Documents directory is named without double quotes"},
        {NoDocuments::CarriageReturn, "No report was written: the lines of /home/ana/.config/user-dirs.dirs end in "
                                      "Windows line ends (CR LF)"},
        {NoDocuments::Unsupported, "No report was written: your Documents directory is named in a way that is not"},
        {NoDocuments::NoHome, "No report was written: no home directory is known"},
    };
    for (const auto& c : cases) {
        const auto line = unmarked(no_documents_line(c.why, file, false));
        // rfind from position 0 finds the text only at the very start, and returns 0 then.
        EXPECT_EQ(line.rfind(c.says, 0), 0u) << line;
        // The missing first letter lets this match both "Run it again", as in the NoHome sentence,
        // and "then run it again" in the others.
        EXPECT_NE(line.find("un it again"), std::string::npos) << line;  // the step ends in a new run
    }
    // The same reasons once more, now as root: each must give the same sentence, which shows that
    // the reason has no say there, not even NoHome.
    for (const auto& c : cases)
        EXPECT_EQ(unmarked(no_documents_line(c.why, file, true)),
                  "No report was written: as root, it looks for a Documents directory in root's home. Run it again "
                  "as yourself, without sudo: kestrow-diagnostics");
    // A name that holds controls is shown escaped.
    EXPECT_EQ(unmarked(no_documents_line(NoDocuments::NoFile, sys::Path("/h/\x1b[2J/u"), false)).find('\x1b'), std::string::npos);
}

// The cause in plain words first, the system's reason after it, then a
// step that fixes it.
TEST(ReportHints, WhyTheReportCouldNotBeCreated) {
    // The rows give errno values, not kinds, so sys::Error::from_os and its mapping are tested
    // along with the wording. EROFS shows why both matter: it shares its kind with EACCES but
    // needs another remedy.
    const struct {
        int error;
        // Changes the text only for EACCES, which therefore has two rows; in the others either
        // value would give the same line.
        bool yours;
        const char* line;
    } cases[] = {
        {ENOENT, true, "No report was written: your Documents directory /d does not exist (No such file or "
                       "directory). Create it: mkdir -p /d, then run it again."},
        {ENOTDIR, true, "No report was written: your Documents directory /d is not a directory (Not a directory). "
                        "Move that file away and create the directory: mv /d /d.old && mkdir /d, then run it again."},
        {EACCES, false, "No report was written: you may not write in your Documents directory /d (Permission "
                        "denied). Make it yours: sudo chown -R \"$USER\" /d/, then run it again."},
        {EACCES, true, "No report was written: you may not write in your Documents directory /d (Permission "
                       "denied). Make it writable: chmod u+rwx /d, then run it again."},
        {EROFS, true, "No report was written: your Documents directory /d is on a disk that may not be written "
                      "(Read-only file system). Name another one in user-dirs.dirs (XDG_DOCUMENTS_DIR), then run "
                      "it again."},
        {ENOSPC, true, "No report was written: the disk that holds /d is full (No space left on device). Free some "
                       "space, then run it again."},
        {EISDIR, true, "No report was written: a directory stands where the report goes, /d/r.zip (Is a "
                       "directory). Move it away, then run it again."},
        {EIO, true, "No report was written: it could not be created in /d (Input/output error). Check that you may "
                    "write there and that its disk works, then run it again."},
    };
    // "/d" needs no quotes, so the commands show it bare. The chown row ends in "/d/" because that
    // command takes its path from directory_word, not shell_word_for_path.
    for (const auto& c : cases)
        EXPECT_EQ(unmarked(not_created_line("/d", "/d/r.zip", sys::Error::from_os(c.error), c.yours)), c.line)
            << c.error;
}

// Goes from no emptied entry to several causes and then to the program's own entries, and checks
// the count, singular or plural, the files named in brackets and the order of the causes.
TEST(ReportHints, EmptiedEntriesAndTheClosingLine) {
    // All counters are zero here, so the result is empty: no "Hint:" without a cause.
    EXPECT_EQ(unmarked(emptied_hint({})), "");
    EmptiedEntries one;
    one.size_limit = 1;
    EXPECT_EQ(unmarked(emptied_hint(one)), "Hint: 1 file is empty in the report (\"Can't write file\" above): the file-size "
                                 "limit was reached; raise it (ulimit -f unlimited). Then run again.");
    // Two causes in one hint: 2 + 1 = 3 files. The clauses follow the fixed order of the function,
    // with no_space before too_large, whichever counter is larger.
    EmptiedEntries many;
    many.no_space = 2;
    many.too_large = 1;
    EXPECT_EQ(unmarked(emptied_hint(many)), "Hint: 3 files are empty in the report (\"Can't write file\" above): the disk that "
                                  "holds the report is full; free some space; a file is larger than a report entry "
                                  "holds (4 GiB); move it out of the log directory. Then run again.");
    // The program's own entries, emptied without a line, are named.
    many.unannounced = {"system.txt", "journal.txt"};
    // The two named entries count among the emptied ones, so the counter rises with them: 4 + 1 =
    // 5 files. Since 5 is more than the 2 names, the line above is still mentioned first.
    many.no_space += 2;
    EXPECT_EQ(unmarked(emptied_hint(many)).rfind(
                  "Hint: 5 files are empty in the report (\"Can't write file\" above, system.txt and journal.txt): ", 0),
              0u)
        << unmarked(emptied_hint(many));
    // One emptied file and one name: the total is not larger than the list, so the hint must not
    // point to a "Can't write file" line that was never shown.
    EmptiedEntries own;
    own.other = 1;
    own.unannounced = {"journal.txt"};
    EXPECT_EQ(unmarked(emptied_hint(own)).rfind("Hint: 1 file is empty in the report (journal.txt): writing failed", 0), 0u)
        << unmarked(emptied_hint(own));
}

}  // namespace
}  // namespace diagnostic
