#include "sys/utf8.h"

#include <gtest/gtest.h>

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
};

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
        EXPECT_EQ(sys::is_valid_utf8(c.bytes), c.bytes == c.shown) << c.what;
    }
}

// Pieces of every size and at every offset are judged as the whole.
TEST(Utf8Validator, PiecesAreJudgedAsTheWhole) {
    for (const auto& c : kCases) {
        for (const std::string& bytes : {c.bytes, "x" + c.bytes, c.bytes + "\xC3\xA9", c.bytes + "\xE2\x82"}) {
            for (std::size_t size = 1; size <= bytes.size(); ++size) {
                sys::Utf8Validator validator;
                for (std::size_t at = 0; at < bytes.size(); at += size) validator.feed(std::string_view(bytes).substr(at, size));
                EXPECT_EQ(validator.valid(), sys::is_valid_utf8(bytes)) << c.what << ", pieces of " << size;
            }
        }
    }
}

}  // namespace
