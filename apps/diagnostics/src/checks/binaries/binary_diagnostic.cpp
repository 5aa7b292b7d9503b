/*
 * Looks for one named program in the directory of the running tool and, when it is absent, tells a
 * partly installed product from a tool that lies elsewhere. run() gets the tool's path from the
 * supplied function, takes its parent directory and asks only for the status of the joined path.
 * On a miss it passes both paths to missing_hint, which sorts the sibling programs into missing
 * and present for the advice, and then asks about the siblings again to choose the finding.
 */
#include "checks/binaries/binary_diagnostic.h"

#include <algorithm>

#include "checks/hint_text.h"
#include "sys/file_status.h"
#include "sys/utf8.h"

namespace diagnostic {

namespace {

}  // namespace

std::string BinaryDiagnostic::missing_hint(const sys::Path& program, const sys::Path& directory) const {
    const std::string dir = whole(sys::display_text(directory));
    std::vector<std::string> missing, present;
    for (const auto& name : siblings_.programs)
        (sys::file_status(sys::join_path(directory, name)).ok() ? present : missing).push_back(name);
    // One sibling present is enough for this wording; an empty sibling list leaves nothing present
    // and goes on to the texts below.
    if (!present.empty())
        return "Hint: Kestrow's installation in " + dir + " is incomplete: " + joined(missing) +
               (missing.size() == 1 ? " is" : " are") + " missing, while " + joined(present) +
               (present.size() == 1 ? " is" : " are") + " there. Reinstall Kestrow.";
    const std::string none = "Hint: none of Kestrow's programs is in " + dir +
                             ", where they are looked for: the directory of this program's real path.";
    const auto& from = siblings_.started_from;
    // Starting from the directory that was searched explains nothing, so the link advice needs a
    // different one.
    if (from && !sys::same_file(*from, directory))
        return none + " It was started through a link in " + whole(sys::display_text(*from)) +
               ", and a link does not move where it looks. If Kestrow's programs are there, install the program "
               "itself there: " +
               whole("install -m 0755 " + shell_word_for_path(program) + " " + shell_word_for_path(*from + "/")) +
               " (" + whole(kManualByName) + ", WHERE TO INSTALL).";
    return none + " Install kestrow-diagnostics in the directory that holds Kestrow's programs (" +
           whole(kManualByName) + ", WHERE TO INSTALL), or install Kestrow.";
}

DiagnosticResult BinaryDiagnostic::run() const {
    DiagnosticResult result(label_);
    const auto program = program_path_();
    if (!program) {
        result.error = "Diagnostic tool has no path";
        result.cause = "no-tool-path";
        return result;
    }
    const auto directory = sys::parent_directory(*program);
    if (!directory) {
        result.error = "Diagnostic tool is at file system root";
        result.cause = "no-tool-path";
        return result;
    }
    const sys::Path expected = sys::join_path(*directory, binary_);
    if (!sys::file_status(expected).ok()) {
        // The status was asked of the raw path; only the message uses display text, where an
        // invalid byte appears as U+FFFD.
        result.error = "Binary " + sys::display_text(expected) + " not found!";
        result.cause = "missing";
        result.hint = missing_hint(*program, *directory);
        const auto& names = siblings_.programs;
        // none_of is true for an empty list, so a check built without siblings reports
        // ProgramsNone.
        const bool none = std::none_of(names.begin(), names.end(), [&](const std::string& name) {
            return sys::file_status(sys::join_path(*directory, name)).ok();
        });
        result.finding = none ? Finding::ProgramsNone : Finding::ProgramsSome;
    }
    return result;
}

}  // namespace diagnostic
