// Peak memory of whole runs stays bounded by the work, not by what a child
// or a file sends. The bound is generous: the figures belong in a benchmark.
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "checks/settings/templates.h"
#include "world.h"

namespace {

using testing_support::World;

// Sanitizers keep freed memory in quarantine and slow parsing tenfold:
// there, only the results count, on a tenth of the data.
#ifdef KESTROW_SANITIZED
constexpr long kBoundKib = 1L << 40;
constexpr std::size_t kScale = 10;
#else
constexpr long kBoundKib = 64 * 1024;
constexpr std::size_t kScale = 1;
#endif

/// Writes `head`, then `filler` until `size` bytes, then `tail`, in big blocks.
void write_big_file(const std::string& path, const std::string& head, const std::string& filler, std::size_t size,
                    const std::string& tail) {
    testing_support::write_file(path, "");
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::string block;
    while (block.size() < (1u << 20)) block += filler;
    for (std::size_t written = head.size(); written < size; written += block.size()) out << block;
    out << tail;
    ASSERT_TRUE(out.good()) << path;
}

TEST(MemoryBound, ChattySystemctl) {
    World world;
    // 300 MB of output, the active state only at its very end.
    world.systemctl(
        "{ /usr/bin/yes LoadState=loaded | /usr/bin/head -c " + std::to_string(300000000 / kScale) + "; printf 'ActiveState=active\\n'; }\n");
    const auto run = world.run();
    EXPECT_NE(run.out.find("Checking service \"kestrow.service\" ... OK\n"), std::string::npos) << run.out;
    EXPECT_LT(run.max_rss_kib, kBoundKib);
    std::printf("peak resident memory: %ld KiB\n", run.max_rss_kib);
}

TEST(MemoryBound, HugeSettingsFile) {
    World world;
    world.documents();
    // The template with a 200 MB array in front: it still matches.
    const std::string db = world.config_dir() + "/db.json";
    write_big_file(db, "{\"history\": [0", ",1", (200u << 20) / kScale, "], " + std::string(diagnostic::DB_TEMPLATE).substr(1));
    const auto run = world.run();
    EXPECT_NE(run.out.find("Checking db structure for " + db + " ... OK\n"), std::string::npos) << run.out;
    EXPECT_LT(run.max_rss_kib, kBoundKib);
    std::printf("peak resident memory: %ld KiB\n", run.max_rss_kib);
}

// One 100 MB string, as a value and as a key: the check needs its kind,
// never its content, and no template key is that long.
TEST(MemoryBound, HugeStringsInASettingsFile) {
    World world;
    const std::string db = world.config_dir() + "/db.json";
    const std::string rest = std::string(diagnostic::DB_TEMPLATE).substr(1);
    const std::size_t size = (100u << 20) / kScale;
    write_big_file(db, "{\"note\": \"", "0123456789abcdef\\n\\u00e9\xC3\xA9", size, "\", " + rest);
    auto run = world.run();
    EXPECT_NE(run.out.find("Checking db structure for " + db + " ... OK\n"), std::string::npos) << run.out;
    EXPECT_LT(run.max_rss_kib, kBoundKib);
    std::printf("peak resident memory, long value: %ld KiB\n", run.max_rss_kib);

    // A long key holding a member of the template's with the wrong kind: as
    // today, the check fails on the missing member and names the mismatch.
    write_big_file(db, "{\"", "k", size, "\": {\"id\": 7}, \"data\": {}}");
    run = world.run();
    EXPECT_NE(run.out.find("Checking db structure for " + db + " ... FAIL\n Reason: " + db +
                           " doesn't match schema\n Found problems:\n  Record mainID.id doesn't match schema type\n"),
              std::string::npos)
        << run.out;
    EXPECT_LT(run.max_rss_kib, kBoundKib);
    std::printf("peak resident memory, long key: %ld KiB\n", run.max_rss_kib);
}

// Numbers and white space of 100 MB take no more memory than a long string,
// and the verdict is the one a whole read would give: a number that no
// double holds makes the text invalid, any other number is of kind number.
TEST(MemoryBound, HugeNumbersAndBlanksInASettingsFile) {
    World world;
    const std::string db = world.config_dir() + "/db.json";
    const std::string full = diagnostic::DB_TEMPLATE;
    const std::string marker = "\"syncVersion\": 0";
    const auto at = full.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string before = full.substr(0, at + marker.size() - 1), after = full.substr(at + marker.size());
    const std::size_t size = (100u << 20) / kScale;
    const std::string ok = "Checking db structure for " + db + " ... OK\n";
    const std::string invalid = "Checking db structure for " + db + " ... FAIL\n Reason: " + db + " doesn't match schema\n";
    const struct {
        const char* what;
        std::string head, filler, tail, verdict;
    } cases[] = {
        {"100 MB of digits", before + "1", "0123456789", after, invalid},
        {"0. and 100 MB of digits", before + "0.", "0123456789", after, ok},
        {"100 MB of blanks inside", before + "0", " \n\t\r", after, ok},
        {"100 MB of blanks after", full, "  \n ", "", ok},
        {"1e400", before + "1e400" + after, " ", "", invalid},
    };
    for (const auto& c : cases) {
        write_big_file(db, c.head, c.filler, c.head.size() + (c.what == std::string("1e400") ? 0 : size), c.tail);
        const auto run = world.run();
        EXPECT_NE(run.out.find(c.verdict), std::string::npos) << c.what << "\n" << run.out;
        EXPECT_LT(run.max_rss_kib, kBoundKib) << c.what;
        std::printf("peak resident memory, %s: %ld KiB\n", c.what, run.max_rss_kib);
    }
}

TEST(MemoryBound, HugeUserDirectoriesFile) {
    World world;
    testing_support::make_dirs(world.home() + "/Documents");
    write_big_file(world.home() + "/.config/user-dirs.dirs", "", "# a comment line of the desktop's own\n", (100u << 20) / kScale,
                   "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    const auto run = world.run();
    EXPECT_NE(run.out.find("Report is saved into: " + world.archive() + "\n"), std::string::npos) << run.out;
    EXPECT_LT(run.max_rss_kib, kBoundKib);
    std::printf("peak resident memory: %ld KiB\n", run.max_rss_kib);
}

}  // namespace
