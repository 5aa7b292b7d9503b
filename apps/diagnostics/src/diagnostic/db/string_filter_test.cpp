#include "diagnostic/db/string_filter.h"

#include <gtest/gtest.h>

#include "diagnostic/db/json_reader.h"
#include "diagnostic/db/record_stream.h"
#include "streamed_records.h"

namespace diagnostic {
namespace {

constexpr std::size_t kLimit = 4;  // small, so that most strings here are long

/// The document's records with every long name as the filter passes it on.
RecordSet as_filtered(const RecordSet& whole) {
    RecordSet out;
    for (const auto& r : whole) {
        std::optional<std::string> parent;
        if (r.parent) parent = StringFilter::stand_in(*r.parent, kLimit);
        out.insert(SchemaRecord{StringFilter::stand_in(r.name, kLimit), r.kind, parent});
    }
    return out;
}

std::string filtered(std::string_view text, std::size_t piece) {
    StringFilter filter(kLimit);
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += piece) filter.feed(text.substr(i, piece), out);
    filter.finish(out);
    return out;
}

// Whatever a long string holds, the reader decides as it would have on the
// original text, and long keys stay as distinct as they were.
TEST(StringFilter, LongStringsKeepTheReadersVerdictAndRecords) {
    const std::string texts[] = {
        R"({"short": "abcd", "longer": "abcdefghij"})",
        R"({"a long key": {"id": 1}, "a long key": {"id": "s"}, "another long key": {"id": 2}})",
        R"({"x\u0041\u00e9\ud834\udd1e\"\\\/\b\f\n\r\t": 1, "xA\u00e9\ud834\udd1e\"\\/\b\f\n\r\t": 2})",
        "{\"long \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 key\": true}",
        R"(["long \u00zz escape"])",
        R"(["long \q escape"])",
        R"(["long \ud800 lone high"])",
        R"(["long \ud800\u0041 high then not low"])",
        R"(["long \ud800\ue000 high then past the low ones"])",
        R"(["long \udc00 lone low"])",
        "[\"long \x01 control\"]",
        "[\"long \xC0\xAF overlong\"]",
        "[\"long \xED\xA0\x80 surrogate in UTF-8\"]",
        "[\"long \xF4\x90\x80\x80 beyond U+10FFFF\"]",
        "[\"long \xE2\x82 cut sequence\"]",
        R"(["long and never closed)",
        R"(["long \)",
        R"({"long key": 1 "missing comma": 2})",
        R"(["ab", "abc\"", "long\"\"\"\""])",
    };
    for (const auto& text : texts) {
        const auto document = parse_json(text);
        const auto streamed = testing_support::streamed(text, nullptr, kLimit);
        ASSERT_EQ(streamed.has_value(), document.has_value()) << text;
        if (document) {
            RecordSet whole;
            collect_records(*document, std::nullopt, whole);
            EXPECT_EQ(*streamed, as_filtered(whole)) << text;
        }
        // Pieces of any size give the same text to the reader.
        EXPECT_EQ(filtered(text, 1), filtered(text, text.size())) << text;
        EXPECT_EQ(filtered(text, 3), filtered(text, text.size())) << text;
    }
}

TEST(StringFilter, ShortStringsPassUnchangedAndLongOnesShrink) {
    const std::string text = R"({"abcd": "wxyz", "k": ")" + std::string(100000, 'v') + R"("})";
    const std::string out = filtered(text, 4096);
    EXPECT_EQ(out.substr(0, 22), R"({"abcd": "wxyz", "k": )");
    EXPECT_LT(out.size(), 100u);
    EXPECT_EQ(StringFilter::stand_in("abcd", kLimit), "abcd");
    EXPECT_NE(StringFilter::stand_in("abcde", kLimit), StringFilter::stand_in("abcdf", kLimit));
}

}  // namespace
}  // namespace diagnostic
