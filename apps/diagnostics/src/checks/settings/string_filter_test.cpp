#include "checks/settings/string_filter.h"

#include <optional>

#include <gtest/gtest.h>

#include "checks/settings/json_reader.h"
#include "checks/settings/record_stream.h"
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

// Where a double overflows: 2^1024 - 2^970, and one below it.
const std::string kOverflow =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633028641"
    "66928879109465555478519404026306574886715058206819089020007083836762738548458177115317644757302700698555713669"
    "59622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";
const std::string kBelowOverflow = kOverflow.substr(0, kOverflow.size() - 1) + "1";  // it ends in 2

// Numbers and runs of white space of any length reach the reader short, and
// it decides on them as it would on the original text: a number that
// overflows a double is refused, one that does not is a number.
TEST(StringFilter, LongNumbersAndBlanksKeepTheReadersVerdict) {
    const std::string nines(1000, '9'), zeros(1000, '0');
    const std::string texts[] = {
        "[12345, -0, 0.0, 1.5e+3, 2E-2, -12.25e1]",
        "[1e400]", "[-1e400]", "[1e-400]", "[0.1e309]", "[0.1e308]",
        "[" + kOverflow + "]", "[-" + kOverflow + "]", "[" + kBelowOverflow + "]",
        "[" + kBelowOverflow + "." + nines + "]",    // below the boundary by a hair: finite
        "[" + kOverflow + "." + zeros + "1]",  // past it by a hair
        "[" + kOverflow + "." + zeros + "]",
        "[0." + zeros + "1e1300]", "[0." + zeros + "1e1100]",
        "[" + nines + "e-700]", "[" + nines + "e-600]",
        "[1" + zeros + "e" + zeros + "1]", "[1e-" + zeros + "1]",
        "[01]", "[-]", "[-x]", "[1.]", "[1.e5]", "[1e]", "[1e+]", "[.5]", "[+1]", "[1" + zeros + ".]",
        "[1" + zeros + "e+]", "[12345" + zeros, "[1 2]", "[1" + zeros + "-1]", "[0" + zeros + "]",
        "{\"a\":" + std::string(5000, ' ') + "1" + std::string(5000, '\n') + "}",
        "{}" + std::string(9000, ' '), std::string(9000, '\t') + "{}", std::string(9000, ' '),
        "{}" + std::string(9000, ' ') + "x",
        // A long number followed by what no number takes at that point: the
        // stand-in must not take it either.
        "[0e60e6]", "0e000000000.1", "0e12e31", "0e-0e-0", "[0.0.5]", "[-0.00e1.5]", "[0e0]", "[-0e-00]",
        "[0e6" + nines + "e6]", "0e" + zeros + ".1", "0e12" + zeros + "e31", "0e-" + zeros + "e-0",
        "[0." + zeros + ".5]", "[-0." + zeros + "e1.5]", "[0." + zeros + "e5e5]", "[0." + zeros + "E+1" + zeros + "]",
        "[1" + zeros + ".5.5]", "[1." + nines + "e1e1]", "[1" + zeros + "E1.5]", "[0e" + zeros + "]",
        "[-0e" + zeros + ", 0." + zeros + "]",
    };
    for (const auto& text : texts) {
        const auto document = parse_json(text);
        const auto streamed = testing_support::streamed(text, nullptr, kLimit);
        EXPECT_EQ(streamed.has_value(), document.has_value()) << text.substr(0, 80);
        EXPECT_EQ(filtered(text, 1), filtered(text, text.size())) << text.substr(0, 80);
        EXPECT_EQ(filtered(text, 7), filtered(text, text.size())) << text.substr(0, 80);
        // What the reader holds stays short, however long the token.
        EXPECT_LT(filtered(text, text.size()).size(), 1100u) << text.substr(0, 80);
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
