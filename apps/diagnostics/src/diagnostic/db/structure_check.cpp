#include "diagnostic/db/structure_check.h"

#include <vector>

#include "diagnostic/db/json_reader.h"
#include "diagnostic/db/schema_record.h"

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
        // A name the template lacks is no problem here, nor is one of the right kind, so a file
        // that merely misses members yields an empty list.
        if (t == nullptr || t->kind == d.kind) continue;
        // The parent named is the template's, not the file member's.
        problems.push_back("Record " + (t->parent ? *t->parent + "." : std::string()) + d.name +
                           " doesn't match schema type");
    }
    return problems;
}

}  // namespace

std::string structure_error(const std::string& json_template, const std::optional<std::string_view>& content,
                            const std::string& shown_path) {
    const RecordSet wanted = records_of(parse_json(json_template).value_or(nullptr));
    // Text that is not valid JSON counts as null, which has no members.
    const RecordSet found = records_of(content ? parse_json(*content).value_or(nullptr) : nlohmann::json());

    bool complete = wanted.size() <= found.size();
    for (auto it = wanted.begin(); complete && it != wanted.end(); ++it) complete = found.count(*it) != 0;
    if (complete) return std::string();

    std::string error = shown_path + " doesn't match schema";
    const auto problems = kind_problems(found, wanted);
    if (!problems.empty()) {
        error += "\n Found problems:";
        for (const auto& p : problems) error += "\n  " + p;
    }
    return error;
}

}  // namespace diagnostic
