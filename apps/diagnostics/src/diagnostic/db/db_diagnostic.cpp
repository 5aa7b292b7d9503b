#include "diagnostic/db/db_diagnostic.h"

#include "diagnostic/db/record_stream.h"
#include "diagnostic/db/structure_check.h"
#include "sys/regular_file.h"
#include "sys/utf8.h"

namespace diagnostic {

DbDiagnostic::DbDiagnostic(std::string json_template, sys::Path path)
    : path_(std::move(path)),
      template_(std::move(json_template)),
      label_("Checking db structure for " + sys::display_text(path_)) {}

DiagnosticResult DbDiagnostic::run() const {
    DiagnosticResult result(label_);
    const std::string shown = sys::display_text(path_);
    // One look at the file: what it is and its content come from the same descriptor.
    auto looked_up = sys::find_file(path_);
    // Found but not opened, or not looked up at all for a reason other than
    // its absence (no descriptors or memory left): it can't be opened, and why.
    const sys::Error* unopened = looked_up ? (looked_up->open_error ? &*looked_up->open_error : nullptr)
                                           : (looked_up.error().missing() ? nullptr : &looked_up.error());
    if (unopened != nullptr) {
        result.error = shown + " can't be opened";
        result.hint = "Hint: " + shown + " can't be opened (" + unopened->reason() + ")" +
                      (unopened->kind == sys::ErrorKind::AccessDenied ? ": it should belong to you and be readable."
                                                                       : ".");
        return result;
    }
    if (!looked_up) {
        result.error = shown + " doesn't exist";
        result.hint = "Hint: there is no " + shown + ": Kestrow has not written its settings for this user, "
                      "or they lie elsewhere (XDG_CONFIG_HOME).";
        return result;
    }

    // A directory, FIFO or device is never read: it has no JSON text. A
    // regular file is judged as it streams by, so its size costs no memory.
    const Template wanted = read_template(template_);
    std::optional<RecordSet> found;
    std::string refused = "it is not a regular file";
    if (looked_up->file) {
        found = stream_records(*looked_up->file, &wanted.names, MAX_HELD_STRING, &refused);
    }
    result.error = structure_error(wanted, found, shown);
    if (result.error.empty()) return result;
    if (!found)
        result.hint = "Hint: " + shown + " is not valid JSON: " + sys::display_text(refused) +
                      ". Correct it, or restore it from a backup.";
    else if (const std::string problem = first_structure_problem(template_, *found); !problem.empty())
        result.hint = "Hint: in " + shown + ", " + problem + ".";
    return result;
}

}  // namespace diagnostic
