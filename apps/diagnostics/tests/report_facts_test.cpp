// The report's own two entries, system.txt and journal.txt, from whole
// runs: true for this machine, bounded in time and size whatever systemctl
// and journalctl do, and never a word of them on standard output.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world.h"
#include "zip_reader.h"

namespace {

using testing_support::read_zip;
using testing_support::World;
using Clock = std::chrono::steady_clock;

#ifdef KESTROW_SANITIZED
constexpr long kBoundKib = 1L << 40;
#else
constexpr long kBoundKib = 64 * 1024;
#endif

/// The data of the entry `name` of the archive, as unzip extracts it
/// (after read_zip has checked the whole archive).
std::string entry_data(const std::string& archive, const std::string& name) {
    (void)read_zip(archive);
    return testing_support::run_program({"/usr/bin/unzip", "-p", archive, name}, {}).out;
}

/// A fake journalctl on the run's PATH.
void journalctl(const World& world, const std::string& script) {
    testing_support::write_file(world.bin() + "/journalctl", "#!/bin/sh\n" + script);
    ::chmod((world.bin() + "/journalctl").c_str(), 0755);
}

// The last two entries, after the designed six, and true for this machine.
TEST(ReportFacts, SystemFactsAreThisMachines) {
    World world;
    world.documents();
    journalctl(world, "printf '2026-12-18T08:49:58.123456+0000 host kestrow-service[812]: stopped\\n'\n");
    const auto run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto entries = read_zip(world.archive());
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[entries.size() - 2].name, "system.txt");
    EXPECT_EQ(entries[entries.size() - 1].name, "journal.txt");
    EXPECT_EQ(entries.back().data, "2026-12-18T08:49:58.123456+0000 host kestrow-service[812]: stopped\n");
    const std::string facts = entries[entries.size() - 2].data.value_or("");
    utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_NE(facts.find(std::string("\nkernel: ") + names.sysname + " " + names.release + " " + names.machine + "\n"),
              std::string::npos)
        << facts;
    // The hostname never appears.
    EXPECT_EQ(facts.find(names.nodename), std::string::npos) << facts;
    std::ifstream os_release("/etc/os-release");
    std::string line;
    while (std::getline(os_release, line)) {
        if (line.rfind("PRETTY_NAME=\"", 0) != 0) continue;
        const std::string pretty = line.substr(13, line.size() - 14);
        EXPECT_NE(facts.find("\ndistribution: " + pretty + "\n"), std::string::npos) << facts;
    }
    EXPECT_EQ(facts.rfind("kestrow-diagnostics: " KESTROW_VERSION "\n", 0), 0u) << facts;
    EXPECT_NE(facts.find("\nsystemd: unknown (systemctl --version could not be run: No such file or directory)\n"),
              std::string::npos)
        << facts;
    EXPECT_NE(facts.find("\nrun uid: " + std::to_string(::getuid()) + "\n"), std::string::npos) << facts;
    // Nothing of them on standard output.
    EXPECT_EQ(run.out.find("system.txt"), std::string::npos);
    EXPECT_EQ(run.out.find("journal"), std::string::npos);
}

// journalctl that hangs, says 100 MB or is missing: the run ends within its
// bound, the entry says what happened, memory stays bounded, and standard
// output is the same as when journalctl answers.
TEST(ReportFacts, JournalctlThatFallsShort) {
    World world;
    world.documents();
    journalctl(world, "printf 'one line\\n'\n");
    const auto reference = world.run();
    ASSERT_EQ(reference.exit_code, 0);
    const struct {
        const char* what;
        std::string script;  // none: no journalctl at all
        std::string ending;
    } cases[] = {
        {"hung", "printf 'started\\n'; exec /bin/sleep 60\n",
         "started\n-- kestrow-diagnostics: journalctl did not finish within 5 s --\n"},
        {"100 MB", "/usr/bin/yes 'a journal line that goes on and on' | /usr/bin/head -c 100000000\n",
         "\n-- kestrow-diagnostics: journalctl said more than 8 MiB; the rest is left out --\n"},
        {"missing", "", "-- kestrow-diagnostics: journalctl could not be run: No such file or directory --\n"},
    };
    for (const auto& c : cases) {
        ::unlink((world.bin() + "/journalctl").c_str());
        if (!c.script.empty()) journalctl(world, c.script);
        const auto started = Clock::now();
        const auto run = world.run();
        const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started);
        EXPECT_EQ(run.exit_code, 0) << c.what << run.err;
        EXPECT_LT(took.count(), 20) << c.what;
        EXPECT_EQ(run.out, reference.out) << c.what;
        EXPECT_LT(run.max_rss_kib, kBoundKib) << c.what;
        const std::string journal = entry_data(world.archive(), "journal.txt");
        ASSERT_GE(journal.size(), c.ending.size()) << c.what;
        EXPECT_EQ(journal.substr(journal.size() - c.ending.size()), c.ending) << c.what;
        EXPECT_LE(journal.size(), (8u << 20) + 200) << c.what;
        std::printf("%s: %lld s, peak resident memory %ld KiB\n", c.what, static_cast<long long>(took.count()),
                    run.max_rss_kib);
    }
}

}  // namespace
