/*
 * Turns the reason why a report is missing, or has empty entries, into one line for the terminal:
 * what happened, why, and a step to take before the next run. The first two functions choose a
 * sentence by the reason or error kind, the third collects a clause for each cause that occurred.
 * Paths go in as display_text where they are read and as shell words where they are part of a
 * command. File names and commands are wrapped by whole, whose marks the tests strip with
 * unmarked.
 */
#include "report/report_hints.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "checks/hint_text.h"
#include "console/status_text.h"
#include "sys/text.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

// $HOME stays unexpanded: this is the text to put into the user's file, not a path to use here.
constexpr const char* kDocumentsLine = "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"";

}  // namespace

std::string no_documents_line(NoDocuments why, const std::optional<sys::Path>& user_dirs, bool as_root) {
    const std::string none = "No report was written: ";
    const std::string again = ", then run it again.";
    // Comes before any look at why, so root gets this one answer for every reason, even when no
    // home is known.
    if (as_root)
        return none + "as root, it looks for a Documents directory in root's home. Run it again as yourself, "
               "without sudo: " + whole("kestrow-diagnostics");
    // The test of user_dirs guards the dereferences below: past this point the path is there,
    // whatever the reason.
    if (why == NoDocuments::NoHome || !user_dirs)
        return none + "no home directory is known for this user (HOME is not set and the password database names "
               "none). Run it again as a desktop user with a home directory.";
    const std::string file = whole(sys::display_text(*user_dirs));
    const std::string line = whole(kDocumentsLine);
    const std::string update = whole("xdg-user-dirs-update");
    switch (why) {
        case NoDocuments::NoFile:
            return none + "nothing names your Documents directory (there is no " + file + "). Write that file: " +
                   update + " (package xdg-user-dirs)" + again;
        case NoDocuments::Unreadable:
            return none + "the file that names your Documents directory can't be read (" + file + "). Write it "
                   "again: " + update + again;
        case NoDocuments::NoLine:
            return none + "your Documents directory is not named in " + file + ". Add the line " + line + " to it" +
                   again;
        case NoDocuments::Unquoted:
            return none + "your Documents directory is named without double quotes in " + file + ", so it is not "
                   "used. Write its line as " + line + again;
        // The doubled backslash leaves \r for sed, which then removes a carriage return at the end
        // of each line. Here the path is quoted for the shell, unlike in file, which is only for
        // reading.
        case NoDocuments::CarriageReturn:
            return none + "the lines of " + file + " end in Windows line ends (CR LF), so the Documents directory "
                   "it names is not used. Convert the file: " +
                   whole("sed -i 's/\\r$//' " + shell_word_for_path(*user_dirs)) + again;
        // NoHome has returned above and stands here only to keep the switch complete without a
        // default. Unsupported goes on to the sentence after the switch.
        case NoDocuments::NoHome:
        case NoDocuments::Unsupported:
            break;
    }
    return none + "your Documents directory is named in a way that is not understood in " + file + " (only "
           "\"$HOME/...\" or an absolute path, not ~ or a relative path; \"$HOME/\" alone turns it off). Write "
           "its line as " + line + again;
}

std::string not_created_line(const sys::Path& documents, const sys::Path& path, const sys::Error& error, bool yours) {
    const std::string none = "No report was written: ";
    const std::string again = ", then run it again.";
    const std::string dir = whole(sys::display_text(documents));
    const std::string word = shell_word_for_path(documents);
    const std::string why = " (" + error.reason() + ")";
    switch (error.kind) {
        case sys::ErrorKind::NotFound:
            return none + "your Documents directory " + dir + " does not exist" + why + ". Create it: " +
                   whole("mkdir -p " + word) + again;
        // ".old" is added before quoting, so that a path with a blank still makes one word. &&
        // creates the directory only once the move has worked: for /d, "mv /d /d.old && mkdir /d".
        case sys::ErrorKind::NotADirectory:
            return none + "your Documents directory " + dir + " is not a directory" + why + ". Move that file "
                   "away and create the directory: " + whole("mv " + word + " " + shell_word_for_path(documents + ".old") +
                   " && mkdir " + word) + again;
        // A read-only disk arrives under this kind too, so EROFS must be sorted out first: neither
        // chmod nor chown can change anything there.
        case sys::ErrorKind::AccessDenied:
            if (error.os_error == EROFS)
                return none + "your Documents directory " + dir + " is on a disk that may not be written" + why +
                       ". Name another one in user-dirs.dirs (XDG_DOCUMENTS_DIR)" + again;
            // An owner can mend the mode without sudo; for another's directory the owner has to
            // change. The user's own shell expands "$USER" before sudo starts, so it names that
            // user and not root.
            return none + "you may not write in your Documents directory " + dir + why + ". " +
                   (yours ? "Make it writable: " + whole("chmod u+rwx " + word)
                          : "Make it yours: " + whole("sudo chown -R \"$USER\" " + directory_word(documents))) +
                   again;
        case sys::ErrorKind::NoSpace:
            return none + "the disk that holds " + dir + " is full" + why + ". Free some space" + again;
        case sys::ErrorKind::IsADirectory:
            return none + "a directory stands where the report goes, " + whole(sys::display_text(path)) + why +
                   ". Move it away" + again;
        default:
            return none + "it could not be created in " + dir + why + ". Check that you may write there and that "
                   "its disk works" + again;
    }
}

std::string emptied_hint(const EmptiedEntries& emptied) {
    const std::uint64_t total = emptied.total();
    // No emptied entry gives an empty string, which the caller must not print as a hint.
    if (total == 0) return std::string();
    // Several causes can hold at once, so these are separate ifs and not a choice. A counter newly
    // added to the total needs its clause here too, or its files would be counted without a cause.
    std::vector<std::string> causes;
    if (emptied.no_space > 0) causes.push_back("the disk that holds the report is full; free some space");
    if (emptied.size_limit > 0) causes.push_back("the file-size limit was reached; raise it (" + whole("ulimit -f unlimited") + ")");
    if (emptied.too_large > 0)
        causes.push_back("a file is larger than a report entry holds (4 GiB); move it out of the log directory");
    if (emptied.other > 0) causes.push_back("writing failed (memory or the disk); close other programs or free space");
    // The program's own entries are emptied without a line of their own: named here instead.
    std::vector<std::string> which;
    // The names in unannounced are counted in the total as well, so a larger total means that
    // other files had a line of their own. With 5 emptied and 2 names, the hint points to that
    // line and then names the two; with 1 and 1 it gives the name alone.
    if (total > emptied.unannounced.size()) which.push_back("\"Can't write file\" above");
    which.insert(which.end(), emptied.unannounced.begin(), emptied.unannounced.end());
    return "Hint: " + std::to_string(total) + (total == 1 ? " file is" : " files are") + " empty in the report (" +
           joined(which) + "): " + sys::join(causes, "; ") + ". Then run again.";
}

}  // namespace diagnostic
