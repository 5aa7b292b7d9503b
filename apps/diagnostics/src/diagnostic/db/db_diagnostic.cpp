#include "diagnostic/db/db_diagnostic.h"

#include <vector>

#include "diagnostic/db/json_reader.h"
#include "diagnostic/db/schema_record.h"
#include "sys/file_content.h"
#include "sys/file_status.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

RecordSet records_of(const nlohmann::json& value) {
    RecordSet records;
    collect_records(value, std::nullopt, records);
    return records;
}

/// One text per file member whose name is in the template with another kind.
std::vector<std::string> kind_problems(const RecordSet& file, const RecordSet& wanted) {
    std::vector<std::string> problems;
    for (const auto& d : file) {
        const SchemaRecord* t = nullptr;
        for (const auto& candidate : wanted) {
            if (candidate.name == d.name) {
                t = &candidate;
                break;
            }
        }
        if (t == nullptr || t->kind == d.kind) continue;
        // The parent named is the template's, not the file member's.
        problems.push_back("Record " + (t->parent ? *t->parent + "." : std::string()) + d.name +
                           " doesn't match schema type");
    }
    return problems;
}

}  // namespace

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

    const RecordSet wanted = records_of(parse_json(template_).value_or(nullptr));

    // A directory, FIFO or device is never opened: it has no JSON text.
    nlohmann::json value = nullptr;
    if (status.is_regular()) {
        const auto content = sys::read_regular_file(path_);
        if (content.status == sys::FileContent::Status::OpenFailed) {
            result.error = shown + " can't be opened";
            return result;
        }
        if (content.ok()) value = parse_json(content.data).value_or(nullptr);
    }
    const RecordSet found = records_of(value);

    bool complete = wanted.size() <= found.size();
    for (auto it = wanted.begin(); complete && it != wanted.end(); ++it) complete = found.count(*it) != 0;
    if (complete) return result;

    result.error = shown + " doesn't match schema";
    const auto problems = kind_problems(found, wanted);
    if (!problems.empty()) {
        result.error += "\n Found problems:";
        for (const auto& p : problems) result.error += "\n  " + p;
    }
    return result;
}

}  // namespace diagnostic
