/*
 * Flattens a parsed JSON value into a set of records. A record keeps its direct parent's key and
 * not the full path, so equal members under equally named parents merge into one.
 */
#include "checks/settings/schema_record.h"

namespace diagnostic {

JsonKind kind_of(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean: return JsonKind::Boolean;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return JsonKind::Number;
        case nlohmann::json::value_t::string: return JsonKind::String;
        case nlohmann::json::value_t::array: return JsonKind::Array;
        case nlohmann::json::value_t::object: return JsonKind::Object;
        default: return JsonKind::Null;
    }
}

void collect_records(const nlohmann::json& value, const std::optional<std::string>& parent, RecordSet& records) {
    if (!value.is_object()) return;
    for (const auto& [key, member] : value.items()) {
        // The set drops duplicates: an `x` object holding a number `c` gives one `c` record, even
        // if it occurs in two branches.
        records.insert(SchemaRecord{key, kind_of(member), parent});
        collect_records(member, key, records);
    }
}

}  // namespace diagnostic
