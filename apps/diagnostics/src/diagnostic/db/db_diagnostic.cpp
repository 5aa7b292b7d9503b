#include "diagnostic/db/db_diagnostic.h"

#include "diagnostic/db/record_stream.h"
#include "diagnostic/db/structure_check.h"
#include "sys/regular_file.h"
#include "sys/file_status.h"
#include "sys/utf8.h"

namespace diagnostic {

DbDiagnostic::DbDiagnostic(std::string json_template, sys::Path path)
    : path_(std::move(path)),
      template_(std::move(json_template)),
      label_("Checking db structure for " + sys::display_text(path_)) {}

DiagnosticResult DbDiagnostic::run() const {
    DiagnosticResult result(label_);
    const std::string shown = sys::display_text(path_);
    const auto status = sys::file_status(path_);
    if (!status.ok()) {
        result.error = shown + " doesn't exist";
        return result;
    }

    // A directory, FIFO or device is never read: it has no JSON text. A
    // regular file is judged as it streams by, so its size costs no memory.
    const Template wanted = read_template(template_);
    std::optional<RecordSet> found;
    if (sys::is_regular(*status)) {
        auto file = sys::RegularFile::open(path_);
        if (file)
            found = stream_records(*file, &wanted.names);
        else if (file.error().kind != sys::ErrorKind::NotRegular) {
            result.error = shown + " can't be opened";
            return result;
        }
    }
    result.error = structure_error(wanted, found, shown);
    return result;
}

}  // namespace diagnostic
