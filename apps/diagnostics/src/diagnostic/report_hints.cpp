/*
 * Words the advice for three failures of the report step: no Documents directory is known, the
 * report cannot be created there, or entries were emptied because their data could not be written.
 * The functions only build text from the cause they are given; they neither print nor look at the
 * disk. Paths meant for reading go through display_text, and a path inside a command goes through
 * shell_word_for_path.
 */
#include "diagnostic/report_hints.h"

#include <cstddef>
#include <cstdint>

#include "diagnostic/hint_text.h"
#include <vector>

#include "diagnostic/status_text.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

// Shown for the user to copy into user-dirs.dirs. $HOME stays literal, and the double quotes
// belong to the line: without them the value would run into the Unquoted case.
constexpr const char* kDocumentsLine = "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"";

}  // namespace

std::string no_documents_hint(NoDocuments why, const std::optional<sys::Path>& user_dirs, bool as_root) {
    // Comes before every other cause, since advice on mending root's own user-dirs.dirs would lead
    // away from the real remedy, which is to run as the desktop user.
    if (as_root)
        return "Hint: as root, this looks in root's own home for a Documents directory. Run kestrow-diagnostics as "
               "the desktop user instead; the report then goes to their Documents.";
    // Testing `user_dirs` as well as the cause keeps the dereferences below valid whatever `why`
    // says.
    if (why == NoDocuments::NoHome || !user_dirs)
        return "Hint: no home directory is known (HOME is not set and the password database names none), so no "
               "user-dirs.dirs can name Documents. Run it as a desktop user with a home directory.";
    const std::string file = whole(sys::display_text(*user_dirs));
    const std::string line = whole(kDocumentsLine);
    const std::string update = whole("xdg-user-dirs-update");
    switch (why) {
        case NoDocuments::NoFile:
            return "Hint: there is no " + file + ". Run " + update + " (package xdg-user-dirs) to write one, "
                   "or write it yourself with the line " + line + ", then run again.";
        case NoDocuments::Unreadable:
            return "Hint: " + file + " can't be read as a file. Make it a readable file of yours, or run " + update +
                   " to write it again.";
        case NoDocuments::NoLine:
            return "Hint: " + file + " names no Documents directory. Add the line " + line +
                   " to it, or run " + update + ", then run again.";
        case NoDocuments::Unquoted:
            return "Hint: the XDG_DOCUMENTS_DIR line in " + file + " has no double quotes around its value, so it "
                   "is not used. Write it as " + line + ".";
        // The doubled backslash reaches the user as \r, which sed removes at the end of each line.
        case NoDocuments::CarriageReturn:
            return "Hint: the lines of " + file + " end in CR LF (Windows line ends), so its XDG_DOCUMENTS_DIR "
                   "value ends in a carriage return and is not used. Convert the file: " +
                   whole("sed -i 's/\\r$//' " + shell_word_for_path(*user_dirs)) + ", or run " + update +
                   ", then run again.";
        // NoHome has already returned above. Unsupported leaves the switch for the general text
        // after it, which would also serve a value that has no case.
        case NoDocuments::NoHome:
        case NoDocuments::Unsupported:
            break;
    }
    return "Hint: the XDG_DOCUMENTS_DIR line in " + file + " names no usable directory: only \"$HOME/...\" or an "
           "absolute path is understood (not ~ or a relative path, and not \"$HOME/\" alone, which turns "
           "Documents off). Write it as " + line + ".";
}

std::string not_created_hint(const sys::Path& documents, const sys::Path& path, const sys::Error& error) {
    const std::string dir = whole(sys::display_text(documents));
    // Begins with a space so that it can follow a word directly, as in "is full (reason)".
    const std::string why = " (" + error.reason() + ")";
    switch (error.kind) {
        // Creating a file does not need the file to exist, so NotFound is put down to the
        // directory that should hold it.
        case sys::ErrorKind::NotFound:
            return "Hint: the Documents directory " + dir + " does not exist" + why +
                   ". Create it, or name another one in user-dirs.dirs.";
        case sys::ErrorKind::NotADirectory:
            return "Hint: the Documents path " + dir + " is not a directory" + why +
                   ". Name a directory in user-dirs.dirs.";
        case sys::ErrorKind::AccessDenied:
            return "Hint: the report may not be written in " + dir + why +
                   ". Make the directory writable for yourself, or name another one in user-dirs.dirs.";
        case sys::ErrorKind::NoSpace:
            return "Hint: the disk that holds " + dir + " is full" + why + ". Free some space and run again.";
        // Here the obstacle has the report's own name, so the text shows the full `path` and not
        // the Documents directory.
        case sys::ErrorKind::IsADirectory:
            return "Hint: a directory stands where the report goes, " + whole(sys::display_text(path)) + why +
                   ". Move it away and run again.";
        default:
            return "Hint: the report could not be created in " + dir + why +
                   ". Check that you may write there and that its disk works, then run again.";
    }
}

std::string emptied_hint(const EmptiedEntries& emptied) {
    const std::uint64_t total = emptied.total();
    if (total == 0) return std::string();
    // Several causes can hold in one run; each adds one clause, and the clauses are joined by "; "
    // into a single hint.
    std::vector<std::string> causes;
    if (emptied.no_space > 0) causes.push_back("the disk that holds the report is full; free some space");
    if (emptied.size_limit > 0) causes.push_back("the file-size limit was reached; raise it (" + whole("ulimit -f unlimited") + ")");
    if (emptied.too_large > 0)
        causes.push_back("a file is larger than a report entry holds (4 GiB); move it out of the log directory");
    if (emptied.other > 0) causes.push_back("writing failed (memory or the disk); close other programs or free space");
    // The program's own entries are emptied without a line of their own: named here instead.
    std::vector<std::string> which;
    // More emptied entries than unannounced ones means that some were already reported on the
    // terminal. With a total of 3 and one unannounced, the list points to the lines above and then
    // names that one; with a total of 1, itself unannounced, it gives the name alone.
    if (total > emptied.unannounced.size()) which.push_back("\"Can't write file\" above");
    which.insert(which.end(), emptied.unannounced.begin(), emptied.unannounced.end());
    std::string text = "Hint: " + std::to_string(total) + (total == 1 ? " file is" : " files are") +
                       " empty in the report (" + joined(which) + "): ";
    for (std::size_t i = 0; i < causes.size(); ++i) text += (i == 0 ? "" : "; ") + causes[i];
    return text + ". Then run again.";
}

}  // namespace diagnostic
