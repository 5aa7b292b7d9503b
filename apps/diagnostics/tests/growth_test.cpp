// The cost of a run grows linearly with what it packs and checks: the same
// run at two sizes, eight times apart, may cost at most about twice eight
// times as much. Cost is the program's CPU time (all its threads), which a
// loaded machine stretches far less than wall time; each size takes the
// cheapest of three runs. A cost of N squared gives 64 times and more.
#include <cstdio>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "checks/settings/templates.h"
#include "world.h"

namespace {

using testing_support::World;

constexpr std::size_t kSmall = 2000;
constexpr std::size_t kLarge = 8 * kSmall;

/// A HOME whose settings and logs `fill` makes for `n` items.
using Fill = std::function<void(const World&, std::size_t n)>;

/// The cheapest of three runs' CPU time, and that the runs completed.
double cpu_of(const World& world) {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        const auto run = world.run();
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.out.find("Diagnostic finished\n"), std::string::npos) << run.out.substr(0, 2000);
        if (i == 0 || run.cpu_seconds < best) best = run.cpu_seconds;
    }
    return best;
}

void expect_linear(const Fill& fill, std::size_t small, std::size_t large) {
    double cost[2] = {0, 0};
    const std::size_t sizes[2] = {small, large};
    for (int i = 0; i < 2; ++i) {
        World world;
        world.documents();
        fill(world, sizes[i]);
        cost[i] = cpu_of(world);
    }
    const double ratio = cost[1] / std::max(cost[0], 0.001);
    std::printf("size %zu: %.3f s, size %zu: %.3f s of CPU, ratio %.1f\n", small, cost[0], large, cost[1], ratio);
    EXPECT_LE(ratio, 2.0 * static_cast<double>(large) / static_cast<double>(small));
}

std::string numbered(const char* format, std::size_t i) {
    char name[64];
    std::snprintf(name, sizeof name, format, i);
    return name;
}

TEST(Growth, ManySmallLogs) {
    const std::string text(4096, 'x');
    expect_linear(
        [&](const World& world, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                testing_support::write_file(world.log_dir() + numbered("/app-%05zu.log", i), text + std::to_string(i));
        },
        kSmall, kLarge);
}

// Names that are not UTF-8 and repair to the same text: each gets a suffix.
TEST(Growth, ManyNamesThatRepairAlike) {
    expect_linear(
        [](const World& world, std::size_t n) {
            // Three lone continuation bytes, each one U+FFFD: 64^3 names that repair alike.
            for (std::size_t i = 0; i < n; ++i) {
                const std::string name = std::string("/d") + static_cast<char>(0x80 + i % 64) + "u" +
                                         static_cast<char>(0x80 + i / 64 % 64) + "p" +
                                         static_cast<char>(0x80 + i / 4096 % 64) + ".log";
                testing_support::write_file(world.log_dir() + name, std::to_string(i));
            }
        },
        kSmall / 2, kLarge / 2);
}

/// A db.json of `n` members, each holding `member` (printf-style, %zu the index).
void many_members(const World& world, std::size_t n, const char* member) {
    testing_support::make_dirs(world.config_dir());
    std::ofstream out(world.config_dir() + "/db.json", std::ios::binary);
    out << '{';
    for (std::size_t i = 0; i < n; ++i) out << (i == 0 ? "" : ",") << numbered(member, i);
    out << '}';
}

// Every member a record of a template name with another kind: each is a problem line.
TEST(Growth, SettingsFileOfManyMismatches) {
    expect_linear([](const World& world, std::size_t n) { many_members(world, n * 10, "\"k%07zu\":{\"id\":1}"); },
                  kSmall, kLarge);
}

// Peak memory of the settings check, per member of a large object whose
// members all give the one same record: the records collapse, so what is
// left is what a member costs until its object closes (its key's digest).
TEST(Growth, SettingsMemoryPerMember) {
#ifdef KESTROW_SANITIZED
    GTEST_SKIP() << "sanitizers hold freed memory: peak memory says nothing there";
#endif
    long rss[2] = {0, 0};
    const std::size_t members[2] = {100000, 800000};
    for (int i = 0; i < 2; ++i) {
        World world;
        world.documents();
        many_members(world, members[i], "\"k%07zu\":{\"a\":{\"id\":1}}");
        const auto run = world.run();
        // Equal records collapse: one problem line, however many members gave it.
        const std::string line = "  Record mainID.id doesn't match schema type\n";
        const auto at = run.out.find(line);
        EXPECT_NE(at, std::string::npos) << run.out.substr(0, 2000);
        EXPECT_EQ(run.out.find(line, at + 1), std::string::npos);
        rss[i] = run.max_rss_kib;
    }
    const double per_member = static_cast<double>(rss[1] - rss[0]) * 1024.0 /
                              static_cast<double>(members[1] - members[0]);
    std::printf("peak %ld KiB, then %ld KiB: %.0f bytes per member\n", rss[0], rss[1], per_member);
    EXPECT_LT(per_member, 128.0);
}

}  // namespace
