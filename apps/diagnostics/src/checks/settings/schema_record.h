#pragma once
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace diagnostic {

/// The six JSON kinds, which is all the structure check looks at of a value.
enum class JsonKind { Null, Boolean, Number, String, Array, Object };

/// The kind of `value`; a value of none of the six (discarded, binary) counts as null.
JsonKind kind_of(const nlohmann::json& value);

/// One member of a JSON object: its key, the kind of its value and the key
/// of the member that directly holds it (none at the root).
struct SchemaRecord {
    std::string name;
    JsonKind kind;
    std::optional<std::string> parent;

    friend bool operator==(const SchemaRecord& a, const SchemaRecord& b) {
        return a.name == b.name && a.kind == b.kind && a.parent == b.parent;
    }
    friend bool operator<(const SchemaRecord& a, const SchemaRecord& b) {
        if (a.name != b.name) return a.name < b.name;
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.parent < b.parent;
    }
};

using RecordSet = std::set<SchemaRecord>;

/// Adds a record for every member of every object in `value`, recursing into
/// objects but not into arrays. A root that is not an object gives nothing.
void collect_records(const nlohmann::json& value, const std::optional<std::string>& parent, RecordSet& records);

}  // namespace diagnostic
