#include "diagnostic/db/db_diagnostic.h"

#include "diagnostic/db/structure_check.h"
#include "sys/file_content.h"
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

    // A directory, FIFO or device is never opened: it has no JSON text.
    std::optional<std::string_view> text;
    sys::FileContent content;
    if (status.is_regular()) {
        content = sys::read_regular_file(path_);
        if (content.status == sys::FileContent::Status::OpenFailed) {
            result.error = shown + " can't be opened";
            return result;
        }
        if (content.ok()) text = content.data;
    }
    result.error = structure_error(template_, text, shown);
    return result;
}

}  // namespace diagnostic
