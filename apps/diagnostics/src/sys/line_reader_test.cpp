#include "sys/line_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace sys {
namespace {

std::vector<std::string> all_lines(const std::string& path, std::size_t max_line) {
    LineReader reader(path, max_line);
    std::vector<std::string> lines;
    while (const auto line = reader.next()) lines.emplace_back(*line);
    return lines;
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
    for (const auto& c : cases) {
        testing_support::write_file(dir / "f", c.content);
        EXPECT_EQ(all_lines(dir / "f", 8), c.lines) << c.content.substr(0, 40);
    }
}

TEST(LineReader, RefusesWhatIsNotARegularFile) {
    testing_support::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);  // would block a plain reader
    for (const std::string& path : {dir / "fifo", dir.path(), dir / "missing"}) {
        LineReader reader(path, 100);
        EXPECT_FALSE(reader.ok()) << path;
        EXPECT_FALSE(reader.next().has_value()) << path;
    }
}

}  // namespace
}  // namespace sys
