#include "checks/settings/structure_check.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "checks/settings/json_reader.h"
#include "checks/settings/record_stream.h"

namespace diagnostic {
namespace {

/// Appends a problem line per file member whose name is in the template
/// with another kind, straight to the error text: a list of them beside it
/// would hold every line twice.
void add_kind_problems(const RecordSet& file, const RecordSet& wanted, std::string& error) {
    bool first = true;
    for (const auto& d : file) {
        const SchemaRecord* t = nullptr;
        for (const auto& candidate : wanted) {
            if (candidate.name == d.name) {
                t = &candidate;
                break;
            }
        }
        if (t == nullptr || t->kind == d.kind) continue;
        if (first) error += "\n Found problems:";
        first = false;
        // The parent named is the template's, not the file member's.
        error += "\n  Record ";
        if (t->parent) error += *t->parent + ".";
        error += d.name;
        error += " doesn't match schema type";
    }
}

const char* with_article(JsonKind kind) {
    switch (kind) {
        case JsonKind::Null: return "null";
        case JsonKind::Boolean: return "a boolean";
        case JsonKind::Number: return "a number";
        case JsonKind::String: return "a string";
        case JsonKind::Array: return "an array";
        case JsonKind::Object: return "an object";
    }
    return "a value";
}

/// Walks the template's members in its own order, depth first, and adds
/// each problem to `problems`; a member missing or of another kind is not
/// looked into. Stops once `limit` are found.
void add_problems(const nlohmann::ordered_json& object, const std::string& path,
                  const std::optional<std::string>& parent, const RecordSet& found, std::size_t limit,
                  std::vector<std::string>& problems) {
    for (const auto& [key, value] : object.items()) {
        if (problems.size() >= limit) return;
        const std::string member = path.empty() ? key : path + "." + key;
        const JsonKind kind = kind_of(nlohmann::json(value));
        if (found.count(SchemaRecord{key, kind, parent}) == 0) {
            std::string problem = member + " is missing (" + with_article(kind) + " is expected)";
            for (const auto& record : found)
                if (record.name == key && record.parent == parent) {
                    problem = member + " is " + with_article(record.kind) + " where " + with_article(kind) + " is expected";
                    break;
                }
            problems.push_back(std::move(problem));
            continue;
        }
        if (value.is_object()) add_problems(value, member, key, found, limit, problems);
    }
}

}  // namespace

std::vector<std::string> structure_problems(const std::string& json_template, const RecordSet& found,
                                            std::size_t limit) {
    std::vector<std::string> problems;
    const auto parsed = nlohmann::ordered_json::parse(json_template, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) add_problems(parsed, std::string(), std::nullopt, found, limit, problems);
    return problems;
}

Template read_template(const std::string& json_template) {
    Template t;
    collect_records(parse_json(json_template).value_or(nullptr), std::nullopt, t.records);
    for (const auto& record : t.records) t.names.insert(record.name);
    return t;
}

std::string structure_error(const Template& wanted, const std::optional<RecordSet>& found_or_none,
                            const std::string& shown_path) {
    // Text that is not valid JSON counts as null, which has no members.
    static const RecordSet kNone;
    const RecordSet& found = found_or_none ? *found_or_none : kNone;

    bool complete = wanted.records.size() <= found.size();
    for (auto it = wanted.records.begin(); complete && it != wanted.records.end(); ++it)
        complete = found.count(*it) != 0;
    if (complete) return std::string();

    std::string error = shown_path + " doesn't match schema";
    add_kind_problems(found, wanted.records, error);
    return error;
}

}  // namespace diagnostic
