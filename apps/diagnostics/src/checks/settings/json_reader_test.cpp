/*
 * Holds the whole-text JSON reader and the streaming record reader to the same verdicts. A table
 * of short texts goes through both; documents with repeated keys then check that the streamed
 * records equal those collected from the parsed tree, with and without a name filter. A folder of
 * public conformance files, where present, runs through parse_json and through stream_records at
 * two string limits. A rule changed in one reader therefore has to change in the other and in the
 * expected verdicts here.
 */
#include "checks/settings/json_reader.h"

#include <dirent.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "checks/settings/record_stream.h"
#include "skip.h"
#include "streamed_records.h"
#include "temp_dir.h"

namespace diagnostic {
namespace {

using testing_support::streamed;

// The innermost array starts at depth levels - 1: for 127 levels that is 126, below the bound
// MAX_JSON_DEPTH - 1 = 127, and for 128 it is 127, which is refused.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonReader, AcceptsAndRejectsByOurRules) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        // Holds its length, so the cases with the s suffix keep their NUL. As a plain literal,
        // "{}\0garbage" would be cut to "{}" and accepted.
        std::string text;
        bool valid;
    } cases[] = {
        {"object", R"({"a": [1, 2.5, -3e2, true, null, "x"]})", true},
        {"scalar root", "1", true},
        {"surrounding white space", " \t\r\n{}\n ", true},
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
        {"text after the value", "{} x", false},
        {"second value", "{}{}", false},
        {"empty", "", false},
        {"blank only", " \n\t", false},
        {"NUL after the value", "{}\0garbage"s, false},
        {"NUL inside a string", "[\"a\0b\"]"s, false},
        {"invalid UTF-8 in a string", "[\"\xFF\"]", false},
        {"unpaired escaped surrogate", R"(["\uD800"])", false},
        {"escaped surrogate pair", R"(["\uD834\uDD1E"])", true},
        {"number beyond a double", "[1e400]", false},
        {"negative number beyond a double", "[-1e400]", false},
        {"tiny number is zero", "[1e-400]", true},
        {"127 levels", nested(127), true},
        {"128 levels", nested(128), false},
        {"127 levels of objects", [] {
             // 126 objects around an empty one make 127 levels, the deepest nesting accepted.
             std::string s;
             for (int i = 0; i < 126; ++i) s += "{\"a\":";
             s += "{}";
             return s + std::string(126, '}');
         }(), true},
        {"100000 opening brackets", std::string(100000, '['), false},
        {"100000 nested objects", [] {
             // Left unclosed on purpose: the 128th opening brace already ends the parse.
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "{\"a\":";
             return s;
         }(), false},
        {"trailing comma", "[1,]", false},
        {"single quotes", "['a']", false},
        {"comment", "{} // no", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_json(c.text).has_value(), c.valid) << c.what;
        // The streaming reader of the settings check decides the same.
        EXPECT_EQ(streamed(c.text, nullptr).has_value(), c.valid) << c.what;
    }
}

// The streaming reader yields what collect_records gives for the document,
// repeated keys included: the last value counts with all it holds.
TEST(JsonReader, StreamedRecordsAreTheDocumentsRecords) {
    // In the case of three "id" keys, the second number raises the record's count to 2 before the
    // first is taken back, leaving 1; the string then takes that to 0, and only the string record
    // remains.
    const char* texts[] = {
        R"({"a": {"x": 1}, "a": {"y": 2}})",
        R"({"a": {"x": {"id": 1}}, "a": 5, "b": {"id": "s"}})",
        R"({"d": {"id": 1}, "e": {"id": 1}, "d": {"id": "s"}})",
        R"({"list": [{"id": 1}, [{"id": 2}]], "o": {"list": {"id": null}}})",
        R"({"a": {"a": {"a": {}}}, "a": {"b": [true]}})",
        R"({"id": 1, "id": 2, "id": "x"})",
        // Taken back with the first "x", given still by "y": it stays.
        R"({"x": {"id": 1}, "y": {"x": {"id": 1}}, "x": 2})",
        R"({"o": {"a": {"id": 1}, "a": {"id": 2}, "b": 1}, "o": {"a": {"id": true}}, "p": {"a": {"id": 1}}})",
        R"([{"a": 1}])",
        R"("scalar")",
    };
    // The filter looks at a record's own name, not at its holder's. "o" is not listed, yet the "a"
    // inside it is kept, and a repeated "o" must still take back what its earlier value gave.
    const std::set<std::string> names = {"id", "a", "list"};
    for (const char* text : texts) {
        RecordSet whole;
        // Dereferenced unchecked, so each text above must be one that parse_json accepts.
        collect_records(*parse_json(text), std::nullopt, whole);
        // An empty optional never equals a set, so a scalar or array root must give an empty set
        // and not a refusal.
        EXPECT_EQ(streamed(text, nullptr), whole) << text;
        RecordSet kept;
        for (const auto& r : whole)
            if (names.count(r.name) != 0) kept.insert(r);
        EXPECT_EQ(streamed(text, &names), kept) << text;
    }
}

TEST(JsonReader, KeepsTheLastOfRepeatedKeysAndSmallNumbersAsZero) {
    const auto value = parse_json(R"({"a": 1, "a": {"b": true}, "z": 1e-400})");
    // Stops here on a refusal, as the lines below dereference the value.
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE((*value)["a"].is_object());
    EXPECT_EQ((*value)["z"].get<double>(), 0.0);
}

// The public JSONTestSuite parsing cases: every y_ accepted, every n_ rejected,
// and the i_ cases as our rules decide.
TEST(JsonReader, ConformanceSuite) {
    const std::string folder = std::string(KESTROW_SHARED_TESTDATA) + "/JSONTestSuite/test_parsing";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) KESTROW_SKIP("no conformance data at " << folder << " (it lies beside a checkout in ../shared)");
    // Valid numbers that round to a finite double; everything else of i_ breaks one of our rules.
    const std::set<std::string> accepted_i = {
        "i_number_double_huge_neg_exp.json", "i_number_real_underflow.json", "i_number_too_big_neg_int.json",
        "i_number_too_big_pos_int.json", "i_number_very_big_negative_int.json"};
    int checked = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Passes over "." and ".." and whatever else lacks the one-letter prefix.
        if (name.size() < 2 || name[1] != '_') continue;
        const bool expected = name[0] == 'y' || (name[0] == 'i' && accepted_i.count(name) != 0);
        EXPECT_EQ(parse_json(testing_support::read_file(folder + "/" + name)).has_value(), expected) << name;
        // stream_records reads forward and never rewinds, so each pass opens the file anew.
        auto file = sys::RegularFile::open(folder + "/" + name);
        ASSERT_TRUE(file.ok()) << name;
        EXPECT_EQ(stream_records(*file, nullptr).has_value(), expected) << name << " (streamed)";
        // With a limit that makes nearly every string long, the filter must still give the same answer.
        auto again = sys::RegularFile::open(folder + "/" + name);
        ASSERT_TRUE(again.ok()) << name;
        EXPECT_EQ(stream_records(*again, nullptr, 1).has_value(), expected) << name << " (long strings)";
        ++checked;
    }
    ::closedir(dir);
    // Without this, a folder with no matching names would pass with nothing checked.
    EXPECT_GT(checked, 300);
}

}  // namespace
}  // namespace diagnostic
