/*
 * Pins the wording of three hint builders that return their text as strings, so no terminal is
 * needed here. The first two tests walk tables pairing an input with the expected text, and the
 * third fills in counts of emptied entries by hand. Text is compared after it has gone through
 * unmarked, so the expectations are plain sentences. Where only the opening matters,
 * rfind(expected, 0) being 0 tests for a prefix, which leaves the rest of the hint free to change.
 */
#include "diagnostic/report_hints.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostic/hint_text.h"
#include "diagnostic/console.h"
#include "output_capture.h"

namespace diagnostic {
namespace {

// What the report step tells the person at the terminal; the whole-program
// tests show these on a real terminal, here every branch is read.
TEST(ReportHints, EachReasonForNoDocumentsHasItsOwnRemedy) {
    const sys::Path file = "/home/ana/.config/user-dirs.dirs";
    // Each opening runs far enough to tell its reason from the others. The one for NoHome names no
    // file, though the loop passes one.
    const struct {
        NoDocuments why;
        const char* says;
    } cases[] = {
        {NoDocuments::NoFile, "Hint: there is no /home/ana/.config/user-dirs.dirs. Run xdg-user-dirs-update"},
        {NoDocuments::Unreadable, "Hint: /home/ana/.config/user-dirs.dirs can't be read as a file."},
        {NoDocuments::NoLine, "Hint: /home/ana/.config/user-dirs.dirs names no Documents directory."},
        {NoDocuments::Unquoted, "Hint: the XDG_DOCUMENTS_DIR line in /home/ana/.config/user-dirs.dirs has no double quotes"},
        {NoDocuments::CarriageReturn, "Hint: the lines of /home/ana/.config/user-dirs.dirs end in CR LF (Windows "
                                      "line ends), so its XDG_DOCUMENTS_DIR value ends in a carriage return"},
        {NoDocuments::Unsupported, "Hint: the XDG_DOCUMENTS_DIR line in /home/ana/.config/user-dirs.dirs names no usable"},
        {NoDocuments::NoHome, "Hint: no home directory is known"},
    };
    for (const auto& c : cases) EXPECT_EQ(unmarked(no_documents_hint(c.why, file, false)).rfind(c.says, 0), 0u) << c.says;
    // With the last argument true the reason no longer decides the opening: all seven rows must
    // start with the same words about root.
    for (const auto& c : cases)
        EXPECT_EQ(unmarked(no_documents_hint(c.why, file, true)).rfind("Hint: as root, this looks in root's own home", 0), 0u);
    // A name that holds controls is shown escaped.
    EXPECT_EQ(unmarked(no_documents_hint(NoDocuments::NoFile, sys::Path("/h/\x1b[2J/u"), false)).find('\x1b'), std::string::npos);
}

// The cause in the house's words first, the system's reason after it.
TEST(ReportHints, WhyTheReportCouldNotBeCreated) {
    // Whole hints are compared here, so the system's reason in parentheses is pinned too. EACCES
    // and EROFS share their advice and differ only in that reason, while EIO gets general advice.
    const struct {
        int error;
        const char* hint;
    } cases[] = {
        {ENOENT, "Hint: the Documents directory /d does not exist (No such file or directory). Create it, or name "
                 "another one in user-dirs.dirs."},
        {ENOTDIR, "Hint: the Documents path /d is not a directory (Not a directory). Name a directory in "
                  "user-dirs.dirs."},
        {EACCES, "Hint: the report may not be written in /d (Permission denied). Make the directory writable for "
                 "yourself, or name another one in user-dirs.dirs."},
        {EROFS, "Hint: the report may not be written in /d (Read-only file system). Make the directory writable "
                "for yourself, or name another one in user-dirs.dirs."},
        {ENOSPC, "Hint: the disk that holds /d is full (No space left on device). Free some space and run again."},
        {EISDIR, "Hint: a directory stands where the report goes, /d/r.zip (Is a directory). Move it away and run "
                 "again."},
        {EIO, "Hint: the report could not be created in /d (Input/output error). Check that you may write there "
              "and that its disk works, then run again."},
    };
    // The errno number is printed on a failure, to tell which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(unmarked(not_created_hint("/d", "/d/r.zip", sys::Error::from_os(c.error))), c.hint) << c.error;
}

TEST(ReportHints, EmptiedEntriesAndTheClosingLine) {
    // With nothing emptied the text is empty, not a sentence about 0 files.
    EXPECT_EQ(unmarked(emptied_hint({})), "");
    EmptiedEntries one;
    one.size_limit = 1;
    EXPECT_EQ(unmarked(emptied_hint(one)), "Hint: 1 file is empty in the report (\"Can't write file\" above): the file-size "
                                 "limit was reached; raise it (ulimit -f unlimited). Then run again.");
    EmptiedEntries many;
    many.no_space = 2;
    many.too_large = 1;
    // The count is the sum over the causes, 2 + 1 = 3. Each cause brings its own remedy, joined by
    // a semicolon, and the call to run again comes once at the end.
    EXPECT_EQ(unmarked(emptied_hint(many)), "Hint: 3 files are empty in the report (\"Can't write file\" above): the disk that "
                                  "holds the report is full; free some space; a file is larger than a report entry "
                                  "holds (4 GiB); move it out of the log directory. Then run again.");
    // The program's own entries, emptied without a line, are named.
    many.unannounced = {"system.txt", "journal.txt"};
    // The names alone do not raise the count, so the cause must be raised with them: no_space goes
    // from 2 to 4, and 4 + 1 gives the 5 expected below.
    many.no_space += 2;
    EXPECT_EQ(unmarked(emptied_hint(many)).rfind(
                  "Hint: 5 files are empty in the report (\"Can't write file\" above, system.txt and journal.txt): ", 0),
              0u)
        << unmarked(emptied_hint(many));
    EmptiedEntries own;
    own.other = 1;
    own.unannounced = {"journal.txt"};
    // When the only emptied entry is an unannounced one, the parentheses hold just its name, as
    // there is no "Can't write file" line above to point to.
    EXPECT_EQ(unmarked(emptied_hint(own)).rfind("Hint: 1 file is empty in the report (journal.txt): writing failed", 0), 0u)
        << unmarked(emptied_hint(own));
}

}  // namespace
}  // namespace diagnostic
