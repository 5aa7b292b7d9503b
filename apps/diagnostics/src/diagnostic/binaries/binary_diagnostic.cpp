/*
 * Looks for one named program file in the directory of the running program, and puts the outcome
 * in a result whose error stays empty when the file is there.
 */
#include "diagnostic/binaries/binary_diagnostic.h"

#include "sys/file_status.h"
#include "sys/utf8.h"

namespace diagnostic {

DiagnosticResult BinaryDiagnostic::run() const {
    DiagnosticResult result(label_);
    // Asked on each run, not at construction, so a failure to learn the path becomes this check's
    // error.
    const auto program = program_path_();
    if (!program) {
        result.error = "Diagnostic tool has no path";
        return result;
    }
    const auto directory = sys::parent_directory(*program);
    if (!directory) {
        result.error = "Diagnostic tool is at file system root";
        return result;
    }
    // With the program at /opt/k/kestrow-diagnostics and `binary_` "kestrow-core", this is
    // /opt/k/kestrow-core.
    const sys::Path expected = sys::join_path(*directory, binary_);
    if (!sys::file_status(expected).ok()) {
        result.error = "Binary " + sys::display_text(expected) + " not found!";
        result.hint = "Hint: Kestrow's programs are looked for in " + sys::display_text(*directory) +
                      ", the directory of this program's real path. Install kestrow-diagnostics in the directory "
                      "that holds Kestrow's programs (man kestrow-diagnostics, WHERE TO INSTALL), or install Kestrow.";
    }
    return result;
}

}  // namespace diagnostic
