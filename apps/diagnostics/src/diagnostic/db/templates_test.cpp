/*
 * Checks the two built-in JSON templates and the rules by which members become records. Each
 * template is parsed, its members are collected into a set of name, kind and enclosing key, and
 * the set is compared by size and by chosen entries. The last test feeds small literals to the
 * same collector to pin what arrays and nulls give.
 */
#include "diagnostic/db/templates.h"

#include <gtest/gtest.h>

#include "diagnostic/db/json_reader.h"
#include "diagnostic/db/schema_record.h"

namespace diagnostic {
namespace {

// A failed parse is reported but doesn't stop the test: null stands in for the value and gives no
// records, so the caller's own counts fail too.
RecordSet records(const char* text) {
    const auto value = parse_json(text);
    EXPECT_TRUE(value.has_value());
    EXPECT_TRUE(value && value->is_object());
    RecordSet set;
    collect_records(value.value_or(nullptr), std::nullopt, set);
    return set;
}

TEST(Templates, RecordCounts) {
    // Counts distinct records, so adding or removing a template member usually means changing
    // these numbers.
    EXPECT_EQ(records(DB_TEMPLATE).size(), 41u);
    EXPECT_EQ(records(LOCAL_TEMPLATE).size(), 23u);
}

TEST(Templates, SpotChecksOfTheStructure) {
    const auto db = records(DB_TEMPLATE);
    EXPECT_EQ(db.count({"version", JsonKind::Object, std::nullopt}), 1u);
    EXPECT_EQ(db.count({"key_length", JsonKind::Number, std::string("security")}), 1u);
    EXPECT_EQ(db.count({"computers", JsonKind::Array, std::string("data")}), 1u);
    EXPECT_EQ(db.count({"keep_alive", JsonKind::Boolean, std::string("local-network")}), 1u);
    EXPECT_EQ(db.count({"serverName", JsonKind::String, std::string("override")}), 1u);
    const auto local = records(LOCAL_TEMPLATE);
    EXPECT_EQ(local.count({"version", JsonKind::Number, std::nullopt}), 1u);
    EXPECT_EQ(local.count({"send-report", JsonKind::Boolean, std::nullopt}), 1u);
    // The same name and kind under two keys makes two records, because the enclosing key is part
    // of a record's identity.
    EXPECT_EQ(local.count({"path", JsonKind::String, std::string("local_security")}), 1u);
    EXPECT_EQ(local.count({"path", JsonKind::String, std::string("local_system")}), 1u);
    EXPECT_EQ(local.count({"elevate_privileges", JsonKind::Number, std::string("local_developers")}), 1u);
    EXPECT_EQ(local.count({"elevate_privileges", JsonKind::Number, std::string("local_override")}), 1u);
    EXPECT_EQ(local.count({"args", JsonKind::Array, std::string("local_override")}), 1u);
}

TEST(CollectRecords, ArraysAndScalarsYieldNothing) {
    RecordSet set;
    // "a" gives a record of its own, but "inner" gives none because it lies within an array.
    collect_records(*parse_json(R"({"a": [{"inner": 1}], "b": {"c": null}, "d": {"c": null}})"), std::nullopt, set);
    const RecordSet expected = {{"a", JsonKind::Array, std::nullopt},
                                {"b", JsonKind::Object, std::nullopt},
                                {"d", JsonKind::Object, std::nullopt},
                                {"c", JsonKind::Null, std::string("b")},
                                {"c", JsonKind::Null, std::string("d")}};
    EXPECT_EQ(set, expected);
    RecordSet none;
    // A root array gives nothing, not even for the object inside it.
    collect_records(*parse_json("[1, {\"a\": 1}]"), std::nullopt, none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace diagnostic
