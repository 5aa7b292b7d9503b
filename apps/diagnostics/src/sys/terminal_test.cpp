#include "sys/terminal.h"

#include <ios>
#include <memory>

#include <gtest/gtest.h>

namespace sys {
namespace {

// Columns come from the UTF-8 width table whatever the process's locale
// (a test runs in "C"): a combining mark takes none, a wide character two,
// and a code point the table does not know two, so a line never spills.
TEST(CharacterColumns, ByTheUtf8WidthTable) {
    const struct {
        std::uint32_t code;
        int columns;
    } cases[] = {
        {'a', 1},     {0xE9, 1},   // e with acute
        {0x0301, 0},                // combining acute accent
        {0x2026, 1},                // the ellipsis of the status line
        {0x65E5, 2},  {0x1F4DC, 2},  // CJK, emoji
        {0x0378, 2},                // unassigned
    };
    for (const auto& c : cases) EXPECT_EQ(character_columns(c.code), c.columns) << std::hex << c.code;
}

}  // namespace
}  // namespace sys
