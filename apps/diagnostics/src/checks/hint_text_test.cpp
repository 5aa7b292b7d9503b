/*
 * Compares shell_quoted with fixed pairs: a plain path comes back bare, while a blank, a quote,
 * shell characters or empty text bring single quotes.
 */
#include "checks/hint_text.h"

#include <gtest/gtest.h>

namespace diagnostic {
namespace {

// In the third case the quote becomes four characters: '\''.
TEST(HintText, PathsQuotedAsAShellTakesThemBack) {
    const struct {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"/home/ana/Documents/kestrow-diagnostic.zip", "/home/ana/Documents/kestrow-diagnostic.zip"},
        {"/home/ana/My Documents/r.zip", "'/home/ana/My Documents/r.zip'"},
        {"/home/ana's/r.zip", "'/home/ana'\\''s/r.zip'"},
        {"/h/$HOME/`x`;*", "'/h/$HOME/`x`;*'"},
        {"", "''"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_quoted(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace diagnostic
