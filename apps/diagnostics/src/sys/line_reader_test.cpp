/*
 * Checks LineReader against real files in a temporary directory. One test writes each content,
 * reads it back through all_lines with a limit of 8 bytes and compares the lines; the other
 * expects open to fail with a given error kind for a FIFO, a directory and a missing path.
 */
#include "sys/line_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace sys {
namespace {

std::vector<std::string> all_lines(const std::string& path, std::size_t max_line) {
    auto reader = LineReader::open(path, max_line);
    EXPECT_TRUE(reader.ok()) << path;
    std::vector<std::string> lines;
    if (!reader) return lines;
    for (;;) {
        const auto line = reader->next();
        EXPECT_TRUE(line.ok()) << path;
        // Stops at a failed read as well as at the end; the check above has by then recorded the
        // failure.
        if (!line || !*line) return lines;
        // Copied into a string, since the view lasts only until the following next().
        lines.emplace_back(**line);
    }
}

TEST(LineReader, SplitsAtLineFeedsAndPassesOverLongLines) {
    testing_support::TempDir dir;
    using Lines = std::vector<std::string>;
    struct Case {
        std::string content;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"cr\r\nstays\r\n", {"cr\r", "stays\r"}},
        {"12345678\n123456789\nok\n", {"12345678", "ok"}},  // at most 8 bytes a line
        {"ok\n" + std::string(200000, 'x') + "\nlast", {"ok", "last"}},  // across many reads
        {"ok\n123456789", {"ok"}},
    };
    // The case with 200000 x's holds 200008 bytes, so it needs at least four reads of 64 KiB, and
    // "last" shows that reading resumes after the skipped line.
    for (const auto& c : cases) {
        testing_support::write_file(dir / "f", c.content);
        EXPECT_EQ(all_lines(dir / "f", 8), c.lines) << c.content.substr(0, 40);
    }
}

TEST(LineReader, RefusesWhatIsNotARegularFile) {
    testing_support::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);  // would block a plain reader
    const struct {
        std::string path;
        ErrorKind kind;
    } cases[] = {{dir / "fifo", ErrorKind::NotRegular},
                 {dir.path(), ErrorKind::NotRegular},
                 {dir / "missing", ErrorKind::NotFound}};
    for (const auto& c : cases) {
        const auto reader = LineReader::open(c.path, 100);
        // ASSERT rather than EXPECT, because error() below needs a failed result.
        ASSERT_FALSE(reader.ok()) << c.path;
        EXPECT_EQ(reader.error().kind, c.kind) << c.path;
    }
}

}  // namespace
}  // namespace sys
