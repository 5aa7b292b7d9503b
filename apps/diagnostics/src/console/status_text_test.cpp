#include "console/status_text.h"

#include <algorithm>
#include <clocale>
#include <cwchar>

#include <gtest/gtest.h>

#include "checks/hint_text.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

/// The columns a terminal gives `text`, by the C library's own table.
int rendered_width(const std::string& text) {
    std::mbstate_t state{};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    int width = 0;
    while (at < end) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, at, static_cast<std::size_t>(end - at), &state);
        if (n == 0 || n > static_cast<std::size_t>(end - at)) return 1 << 20;  // not UTF-8: never fits
        width += std::max(::wcwidth(c), 0);
        at += n;
    }
    return width;
}

// At every width the line fits in one row but for its last column, holds no
// control, stays valid UTF-8, keeps what matters first (the percentage) and
// loses words from its end only: never a part of one.
TEST(StatusText, FitsEveryWidthAndKeepsWhatMattersFirst) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const std::string packing = "Packing 42%, " + whole("7/14 files") + ", " + whole(size_of_total(21'900'000, 32'500'000));
    const std::string names[] = {
        "logs/kestrow-core-2026-12-17.log",
        "logs/\xE6\x97\xA5\xE5\xBF\x97\xE6\x96\x87\xE4\xBB\xB6-\xE6\x97\xA5\xE5\xBF\x97.log",  // CJK, two columns each
        "logs/\xF0\x9F\x93\x9C\xF0\x9F\x93\x9C-e\xCC\x81-e\xCC\x81-today.log",
    };
    for (const int columns : {1, 2, 20, 30, 40, 80, 200}) {
        for (const auto& name : names) {
            const std::string line = fit_status(packing + ": " + name, columns);
            const std::string what = std::to_string(columns) + " columns, " + name;
            EXPECT_LE(rendered_width(line), std::max(columns - 1, 0)) << what << ": " << line;
            EXPECT_TRUE(sys::is_valid_utf8(line)) << what;
            EXPECT_EQ(sys::display_text(line), line) << what;  // nothing to escape: no control
            if (columns >= 30) {
                EXPECT_EQ(line.rfind("Packing 42%, 7/14 files", 0), 0u) << what << ": " << line;
            }
            // The name is there whole, or not at all.
            if (line.find("logs/") != std::string::npos) {
                EXPECT_EQ(line.substr(line.size() - 4), ".log") << line;
            }
            if (columns >= 80) {
                EXPECT_EQ(line, "Packing 42%, 7/14 files, 20.9/31.0 MiB: " + name);
            }
        }
    }
    // A part is given whole or not at all: never a number without its unit,
    // nor a comma before nothing.
    EXPECT_EQ(fit_status(packing, 40), "Packing 42%, 7/14 files, 20.9/31.0 MiB");
    EXPECT_EQ(fit_status(packing, 30), "Packing 42%, 7/14 files");
    EXPECT_EQ(fit_status(packing, 12), "Packing 42%");
    EXPECT_EQ(fit_status(packing, 8), "Packing");
    EXPECT_EQ(fit_status(packing, 5), "Pack");  // a first word wider than the terminal: what fits of it
    // What the ping waits for keeps its first words, and its seconds when they fit.
    const std::string waiting = "Waiting for Kestrow's service " + whole("(2 of 30 s)");
    EXPECT_EQ(fit_status(waiting, 80), "Waiting for Kestrow's service (2 of 30 s)");
    EXPECT_EQ(fit_status(waiting, 42), "Waiting for Kestrow's service (2 of 30 s)");
    EXPECT_EQ(fit_status(waiting, 41), "Waiting for Kestrow's service");
    EXPECT_EQ(fit_status(waiting, 20), "Waiting for");
}

TEST(StatusText, SizesSayTheirUnitOnce) {
    EXPECT_EQ(size_of_total(0, 1000), "0/1000 B");
    EXPECT_EQ(size_of_total(512, 2048), "0.5/2.0 KiB");
    EXPECT_EQ(size_of_total(3u << 30, 5ull << 30), "3.0/5.0 GiB");
    EXPECT_EQ(human_size(1), "1 byte");
    EXPECT_EQ(human_size(1536), "1.5 KiB");
}

// Lines break at blanks only, never inside a span marked whole (a command,
// a path that holds blanks), and the marks never show.
TEST(WrapText, BreaksAtBlanksAndKeepsMarkedSpansWhole) {
    const std::string hint = "Hint: kestrow.service failed (Result=exit-code). " +
                             whole("journalctl --user -u kestrow.service") + " shows why; then start it again: " +
                             whole("systemctl --user start kestrow.service") + ".";
    const struct {
        std::string text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {hint, 200, {unmarked(hint)}},
        {hint, 50,
         {"Hint: kestrow.service failed (Result=exit-code).", "  journalctl --user -u kestrow.service shows why;",
          "  then start it again:", "  systemctl --user start kestrow.service."}},
        // Too narrow for a command or a path: each gets a line of its own.
        {"see " + whole("/home/ana/My Documents/kestrow-diagnostic.zip") + " now: " + whole("unzip -l /r.zip"), 20,
         {"see", "  /home/ana/My Documents/kestrow-diagnostic.zip", "  now:", "  unzip -l /r.zip"}},
        // A path too wide for a line, unmarked, breaks after a "/".
        {"the earlier one is /home/ana/Documents/kestrow-diagnostic.zip, from", 24,
         {"the earlier one is", "  /home/ana/Documents/", "  kestrow-diagnostic.zip,", "  from"}},
        {"is /home/ana/Documents/r.zip, from", 40, {"is /home/ana/Documents/r.zip, from"}},
        // Unmarked words break anywhere a blank is, wide characters counted as two columns.
        {"\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5 abc de", 8, {"\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5", "  abc de"}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, c.width, 2), c.lines) << c.width << ": " << c.text;
    // At every width: nothing lost, no mark shown, and a line over the width
    // is a whole span alone on it.
    for (int width = 1; width <= 100; ++width) {
        std::string joined;
        for (const auto& line : wrap_text(hint, width, 2)) {
            const std::string text = line.substr(line.find_first_not_of(' '));
            EXPECT_TRUE(display_columns(line) <= width || text == "journalctl --user -u kestrow.service" ||
                        text == "systemctl --user start kestrow.service." || text.find(' ') == std::string::npos)
                << width << ": " << line;
            joined += (joined.empty() ? "" : " ") + text;
        }
        EXPECT_EQ(joined, unmarked(hint)) << width;
    }
}

}  // namespace
}  // namespace diagnostic
