/*
 * Pins down both templates and the way records are collected from JSON. The templates are parsed
 * and checked twice: by the number of distinct records, and by a full listing of paths, kinds and
 * values. The last test runs `collect_records` on small texts to fix what arrays, nulls and
 * repeated keys give. An intended change to a template therefore needs its count and its row list
 * here changed as well.
 */
#include "checks/settings/templates.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/settings/json_reader.h"
#include "checks/settings/schema_record.h"

namespace diagnostic {
namespace {

// The expectations do not stop the test, so a text that fails to parse goes on as null. That gives
// an empty set, and the caller's count fails too.
RecordSet records(const char* text) {
    const auto value = parse_json(text);
    EXPECT_TRUE(value.has_value());
    EXPECT_TRUE(value && value->is_object());
    RecordSet set;
    collect_records(value.value_or(nullptr), std::nullopt, set);
    return set;
}

TEST(Templates, RecordCounts) {
    // These equal the numbers of rows listed in the next test, so no two members of a template
    // share name, kind and direct parent; if they did, the set would be smaller.
    EXPECT_EQ(records(DB_TEMPLATE).size(), 41u);
    EXPECT_EQ(records(LOCAL_TEMPLATE).size(), 23u);
}

/// Every member of a template as "path kind value", in text order; an
/// object with members shows "{...}" and its members follow.
std::vector<std::string> members(const nlohmann::json& object, const std::string& prefix = "") {
    // Indexed by the numeric value of `JsonKind`, so the order must follow that enum, from null at
    // 0 to object at 5.
    static const char* const kinds[] = {"null", "boolean", "number", "string", "array", "object"};
    std::vector<std::string> rows;
    for (const auto& [key, value] : object.items()) {
        const std::string path = prefix + key;
        // An empty object is left to `dump`, which shows it as `{}`. An array is dumped whole on
        // its own row and not entered.
        const bool has_members = value.is_object() && !value.empty();
        rows.push_back(path + " " + kinds[static_cast<int>(kind_of(value))] + " " + (has_members ? "{...}" : value.dump()));
        if (has_members) {
            // The prefix grows with each level, as in `data.` and then `data.mainID.`, so rows
            // show the full path where a record knows only its direct parent.
            const auto inner = members(value, path + ".");
            rows.insert(rows.end(), inner.begin(), inner.end());
        }
    }
    return rows;
}

// The whole of both templates, member by member, as the product's files must be.
TEST(Templates, EveryMemberKindAndValue) {
    using Rows = std::vector<std::string>;
    // The values are compared too, so changing a mere default in the template fails this test
    // although the kind stays the same.
    const Rows db = {
        "version object {...}", "version.syncVersion number 0", "version.schemaVersion number 15",
        "data object {...}", "data.mainID object {...}", "data.mainID.id string \"\"",
        "data.autoDiscover object {...}", "data.autoDiscover.discovery boolean true", "data.computers array []",
        "data.keyboard object {...}", "data.keyboard.altgr boolean true", "data.keyboard.lock_to_screen boolean true",
        "data.hotkeys object {}", "data.security object {...}", "data.security.encryption boolean true",
        "data.security.key_length number 4096", "data.security.fingerprint string \"\"",
        "data.mouse object {...}", "data.mouse.relative boolean true", "data.performance object {...}",
        "data.performance.allow_copy boolean true", "data.performance.limit number 4000",
        "data.performance.sync boolean false", "data.local-network object {...}",
        "data.local-network.keep_alive boolean true", "data.local-network.interval number 5000",
        "data.system object {...}", "data.system.auto_restart boolean true", "data.system.admin_daemon boolean false",
        "data.system.no_daemon boolean false", "data.developers object {...}",
        "data.developers.switchDelay number 0", "data.developers.shouldSwitchDoubleTap boolean false",
        "data.developers.switchDoubleTap number 0", "data.developers.dragAndDrop boolean false",
        "data.developers.corePort number 24800", "data.developers.showMeta boolean false",
        "data.override object {...}", "data.override.shouldOverride boolean false",
        "data.override.configFile string \"\"", "data.override.serverName string \".\"",
    };
    const Rows local = {
        "version number 6", "ips object {}", "myId string \"\"", "send-report boolean true",
        "diagnostic object {...}", "diagnostic.level string \"INFO\"", "diagnostic.dir string \"\"",
        "local_security object {...}", "local_security.path string \"\"", "local_system object {...}",
        "local_system.path string \"\"", "local_system.run_on_login_screen boolean false",
        "local_computers object {}", "local_developers object {...}", "local_developers.keepForeground boolean true",
        "local_developers.elevate_privileges number 1", "local_override object {...}",
        "local_override.computerName string \"\"", "local_override.serverIP string \"\"",
        "local_override.elevate_privileges number 1", "local_override.args array []", "network object {...}",
        "network.interface string \"Auto\"",
    };
    // Compared as sets of rows: the order of members in the text is free.
    const auto sorted = [](Rows rows) {
        // Sorts its own copy. Unlike a set, a vector keeps repeated rows, so a row listed twice
        // still makes the comparison fail.
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    // The dereference needs a template that parses, which the test above checks. The temporary it
    // refers to lives until the whole statement ends, long enough for `members` to walk it.
    EXPECT_EQ(sorted(members(*parse_json(DB_TEMPLATE))), sorted(db));
    EXPECT_EQ(sorted(members(*parse_json(LOCAL_TEMPLATE))), sorted(local));
}

TEST(CollectRecords, ArraysAndScalarsYieldNothing) {
    RecordSet set;
    collect_records(*parse_json(R"({"a": [{"inner": 1}], "b": {"c": null}, "d": {"c": null}})"), std::nullopt, set);
    // `inner` is absent because it sits in an array. `c` appears twice, as its two parents differ,
    // and its null value still counts as a member.
    const RecordSet expected = {{"a", JsonKind::Array, std::nullopt},
                                {"b", JsonKind::Object, std::nullopt},
                                {"d", JsonKind::Object, std::nullopt},
                                {"c", JsonKind::Null, std::string("b")},
                                {"c", JsonKind::Null, std::string("d")}};
    EXPECT_EQ(set, expected);
    RecordSet none;
    // With an array as root even the object inside it gives no record.
    collect_records(*parse_json("[1, {\"a\": 1}]"), std::nullopt, none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace diagnostic
