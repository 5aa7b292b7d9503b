/*
 * Checks UTF-8 decoding, repair, escaping and piecewise validation against tables of byte strings.
 * One table of well-formed and ill-formed input is shared: the display test compares its rendered
 * text, and the validator test cuts the same bytes into pieces and expects the verdict of
 * is_valid_utf8. The tests of controls and of single decode steps have tables of their own, since
 * they need other expectations.
 */
#include "sys/utf8.h"

#include <gtest/gtest.h>

namespace {

// Must stay above kCases: both are built at run time, in the order they stand in, and the table's
// strings are joined from this one.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// One input and the text display_text should give for it; `what` names the row in a failure
// message.
struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
};

// Each R stands for one maximal subpart, not for one byte. In "overlong three-byte", E0 needs A0
// to BF next, so 80 ends it after one byte, and 80 and AF then fail alone: three in all. In the
// standard example F1 80 80 is a single R, because E1 cuts it off after three good bytes.
const Case kCases[] = {
        {"ascii", "/home/user/db.json", "/home/user/db.json"},
        {"valid multi-byte", "/h/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "/h/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80z", "a" + R + "z"},
        {"two lone continuations", "\x80\xBF", R + R},
        {"truncated three-byte at end", "a\xE2\x82", "a" + R},
        {"truncated four-byte then ascii", "\xF0\x9F\x98z", R + "z"},
        {"overlong two-byte", "\xC0\xAF", R + R},
        {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"invalid lead bytes", "\xF5\xFF", R + R},
        // The Unicode standard's own example (Table 3-8).
        {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + R + R + R + "b" + R + "c" + R + R + "d"},
};

TEST(DisplayText, ReplacesEachMaximalInvalidSubpart) {
    for (const auto& c : kCases) {
        EXPECT_EQ(sys::display_text(c.bytes), c.shown) << c.what;
        // Holds only while no row has a control or format character: such input is valid UTF-8 yet
        // is shown changed. Rows of that kind belong in the next test.
        EXPECT_EQ(sys::is_valid_utf8(c.bytes), c.bytes == c.shown) << c.what;
    }
}

// Whatever a file name holds, what is shown cannot drive a terminal: every
// control becomes a visible escape, and printable text stays as it is.
TEST(DisplayText, ShowsEveryControlAsAnEscape) {
    // Some literals are split because a hex escape takes every hex digit after it: "\x9B31m" would
    // be read as one escape. The row with a NUL passes its length, as the string would otherwise
    // end there. The last row holds U+2010, U+202F and U+FEFE, just outside the escaped ranges.
    const Case cases[] = {
            {"escape sequences", "esc-\x1b]0;pwned\x07-\x1b[31mred.log", "esc-\\x1b]0;pwned\\x07-\\x1b[31mred.log"},
            {"line feed, tab, carriage return", "a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd"},
            {"NUL and unit separator", std::string("a\0b\x1f", 4), "a\\x00b\\x1f"},
            {"DEL", "x\x7fy", "x\\x7fy"},
            {"C1: CSI and NEL", "\xC2\x9B" "31m\xC2\x85", "\\u009b31m\\u0085"},
            {"first C1 and first after", "\xC2\x80\xC2\xA0", "\\u0080\xC2\xA0"},
            {"invalid bytes still one U+FFFD", "\x1b\x80", "\\x1b" + R},
            {"CJK", "\xE6\x97\xA5\xE5\xBF\x97.log", "\xE6\x97\xA5\xE5\xBF\x97.log"},
            {"emoji", "\xF0\x9F\x93\x9C.log", "\xF0\x9F\x93\x9C.log"},
            {"combining mark", "e\xCC\x81.log", "e\xCC\x81.log"},
            {"a backslash of its own", "a\\x1b", "a\\x1b"},
            {"right-to-left override", "invoice\xE2\x80\xAEgol.exe", "invoice\\u{202E}gol.exe"},
            {"isolate, separators, joiner, BOM", "\xE2\x81\xA7" "a\xE2\x80\xA8" "b\xE2\x80\xA9\xE2\x80\x8D\xEF\xBB\xBF",
             "\\u{2067}a\\u{2028}b\\u{2029}\\u{200D}\\u{FEFF}"},
            {"tag characters", "\xF3\xA0\x80\x81x", "\\u{E0001}x"},
            {"soft hyphen", "a\xC2\xAD" "b", "a\\u{00AD}b"},
            {"next to them, shown", "\xE2\x80\x90\xE2\x80\xAF\xEF\xBB\xBE", "\xE2\x80\x90\xE2\x80\xAF\xEF\xBB\xBE"},
    };
    for (const auto& c : cases) {
        const std::string shown = sys::display_text(c.bytes);
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_TRUE(sys::is_valid_utf8(shown)) << c.what;
        // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
        // below 0x20. C1 controls pass this check, being two bytes from 0x80 up; the comparison
        // with c.shown covers them.
        for (const char ch : shown) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << c.what;
    }
    // What is stored keeps its controls; only U+FFFD is put in.
    EXPECT_EQ(sys::repaired_utf8("a\x1b\x80"), "a\x1b" + R);
}

// For a terminal whose locale is not UTF-8: ASCII only.
TEST(DisplayText, AsciiForAPlainLocale) {
    EXPECT_EQ(sys::ascii_text("plain"), "plain");
    // C3 BC decodes to FC, padded to four digits.
    EXPECT_EQ(sys::ascii_text("B\xC3\xBC" "cher\xE2\x80\xA6" "x"), "B\\u{00FC}cher...x");
    // Four digits are a minimum, so 1F4DC keeps its five; the stray byte is escaped in lower case.
    EXPECT_EQ(sys::ascii_text("\xF0\x9F\x93\x9C \xFF"), "\\u{1F4DC} \\xff");
}

// The one decode step: a sequence's code point and length, or the length of
// the maximal subpart that an ill-formed one is replaced by; the bounds of
// every range the lead bytes allow, from both sides.
TEST(Utf8Next, DecodesASequenceOrItsMaximalInvalidSubpart) {
    // What a single call of utf8_next should return for the front of `bytes`; anything after the
    // first sequence must not change it.
    struct Step {
        const char* what;
        std::string bytes;
        std::uint32_t code_point;  // U+FFFD when not valid
        std::size_t length;
        bool valid;
    };
    const std::uint32_t F = 0xFFFD;
    // An ill-formed row's length counts the bytes accepted before the one that failed: E0 9F fails
    // at its second byte and gives 1, E2 82 z at its third and gives 2. Input that ends early
    // gives all that was there, so F0 9F 98 gives 3.
    const Step steps[] = {
            {"NUL", std::string("\0z", 2), 0x00, 1, true},
            {"ASCII, only the first", "az", 'a', 1, true},
            {"lowest two-byte", "\xC2\x80", 0x80, 2, true},
            {"highest two-byte", "\xDF\xBF", 0x7FF, 2, true},
            {"lowest three-byte", "\xE0\xA0\x80", 0x800, 3, true},
            {"below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
            {"above the surrogates", "\xEE\x80\x80", 0xE000, 3, true},
            {"highest three-byte", "\xEF\xBF\xBF", 0xFFFF, 3, true},
            {"lowest four-byte", "\xF0\x90\x80\x80", 0x10000, 4, true},
            {"emoji, then more", "\xF0\x9F\x98\x80z", 0x1F600, 4, true},
            {"highest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
            {"overlong two-byte C0", "\xC0\xAF", F, 1, false},
            {"overlong two-byte C1", "\xC1\xBF", F, 1, false},
            {"overlong three-byte", "\xE0\x9F\xBF", F, 1, false},
            {"overlong four-byte", "\xF0\x8F\xBF\xBF", F, 1, false},
            {"surrogate", "\xED\xA0\x80", F, 1, false},
            {"above U+10FFFF", "\xF4\x90\x80\x80", F, 1, false},
            {"lead above F4", "\xF5\x80\x80\x80", F, 1, false},
            {"lone continuation", "\x80z", F, 1, false},
            {"last continuation byte alone", "\xBF", F, 1, false},
            {"two-byte cut short", "\xC3", F, 1, false},
            {"three-byte cut short", "\xE2\x82", F, 2, false},
            {"four-byte cut short", "\xF0\x9F\x98", F, 3, false},
            {"second byte no continuation", "\xC3z", F, 1, false},
            {"second byte above continuations", "\xE2\xC0\x80", F, 1, false},
            {"third byte no continuation", "\xE2\x82z", F, 2, false},
            {"fourth byte no continuation", "\xF0\x9F\x98\xC0", F, 3, false},
            {"nothing", "", F, 0, false},
    };
    for (const auto& s : steps) {
        const sys::Utf8Step step = sys::utf8_next(s.bytes);
        EXPECT_EQ(step.code_point, s.code_point) << s.what;
        EXPECT_EQ(step.length, s.length) << s.what;
        EXPECT_EQ(step.valid, s.valid) << s.what;
    }
}

// Pieces of every size and at every offset are judged as the whole.
TEST(Utf8Validator, PiecesAreJudgedAsTheWhole) {
    for (const auto& c : kCases) {
        // The "x" in front shifts every cut by one byte. The whole character behind must not
        // rescue a case that ends in mid-sequence, and the unfinished one behind must make the
        // verdict false through the bytes still pending.
        for (const std::string& bytes : {c.bytes, "x" + c.bytes, c.bytes + "\xC3\xA9", c.bytes + "\xE2\x82"}) {
            // Size 1 splits every multi-byte sequence at each of its bytes, so a four-byte one
            // waits through three calls; the largest size feeds everything at once.
            for (std::size_t size = 1; size <= bytes.size(); ++size) {
                // A new one for each size, since a validator that has once failed stays failed.
                sys::Utf8Validator validator;
                for (std::size_t at = 0; at < bytes.size(); at += size) validator.feed(std::string_view(bytes).substr(at, size));
                EXPECT_EQ(validator.valid(), sys::is_valid_utf8(bytes)) << c.what << ", pieces of " << size;
            }
        }
    }
}

}  // namespace
