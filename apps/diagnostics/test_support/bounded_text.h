#pragma once
// Failure messages of bounded size: a test that compares an archive, a
// log or a terminal's bytes says what differs in a few lines, never the
// whole blob.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace testing_support {

/// `text` with controls and bytes above 0x7E as \xNN, so a message stays readable.
inline std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        }
    }
    return out;
}

/// At most `keep` bytes of `text` for a failure message: its size, its
/// start and its end.
inline std::string excerpt(std::string_view text, std::size_t keep = 1200) {
    if (text.size() <= keep) return std::string(text);
    const std::size_t half = keep / 2;
    return "(" + std::to_string(text.size()) + " bytes; the first and last " + std::to_string(half) + ")\n" +
           std::string(text.substr(0, half)) + "\n[...]\n" + std::string(text.substr(text.size() - half));
}

/// Whether `actual` holds exactly `expected`; when not, the sizes and a
/// short escaped view of both where they first differ.
inline testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected) {
    if (actual == expected) return testing::AssertionSuccess();
    const auto at = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(std::min(actual.size(), expected.size())),
                      expected.begin())
            .first -
        actual.begin());
    const std::size_t from = at < 16 ? 0 : at - 16;
    return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected; they first differ at byte " << at << ":\n  got      \""
                                       << escaped(actual.substr(from, 48)) << "\"\n  expected \""
                                       << escaped(expected.substr(from, 48)) << "\"";
}

}  // namespace testing_support
