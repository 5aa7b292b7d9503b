// The report's own two entries, system.txt and journal.txt, from whole
// runs: true for this machine, bounded in time and size whatever systemctl
// and journalctl do, never a word of them on standard output, no child of
// theirs left running, and never the report lost for them.
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "world.h"
#include "zip_reader.h"

namespace {

using testing_support::entry_data;
using testing_support::pending_files;
using testing_support::read_file;
using testing_support::read_zip;
using testing_support::World;
using Clock = std::chrono::steady_clock;

#ifdef KESTROW_SANITIZED
constexpr long kBoundKib = 1L << 40;
#else
constexpr long kBoundKib = 64 * 1024;
#endif

/// A fake journalctl on the run's PATH.
void journalctl(const World& world, const std::string& script) {
    testing_support::write_file(world.bin() + "/journalctl", "#!/bin/sh\n" + script);
    ::chmod((world.bin() + "/journalctl").c_str(), 0755);
}

/// A fake journalctl that, like the real one, gives the host name in each
/// line unless it is asked for --no-hostname.
std::string journal_of_one_line() {
    return "case \" $* \" in\n"
           "  *' --no-hostname '*) printf '2026-12-18T08:49:58.123456+0000 kestrow-service[812]: stopped\\n' ;;\n"
           "  *) printf '2026-12-18T08:49:58.123456+0000 host kestrow-service[812]: stopped\\n' ;;\n"
           "esac\n";
}

/// The pids a fake wrote into `path`; none while it is not there.
std::vector<pid_t> pids_in(const std::string& path) {
    std::vector<pid_t> pids;
    if (::access(path.c_str(), F_OK) != 0) return pids;
    std::istringstream text(read_file(path));
    for (long pid = 0; text >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// The last two entries, after the designed six, and true for this machine.
TEST(ReportFacts, SystemFactsAreThisMachines) {
    World world;
    world.documents();
    journalctl(world, journal_of_one_line());
    const auto run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto entries = read_zip(world.archive());
    ASSERT_GE(entries.size(), 5u);
    EXPECT_EQ(entries[entries.size() - 3].name, "system.txt");
    EXPECT_EQ(entries[entries.size() - 2].name, "journal.txt");
    EXPECT_EQ(entries[entries.size() - 1].name, "summary.json");
    // Without the host name, which system.txt leaves out too.
    EXPECT_EQ(entries[entries.size() - 2].data, "2026-12-18T08:49:58.123456+0000 kestrow-service[812]: stopped\n");
    const std::string facts = entries[entries.size() - 3].data.value_or("");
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
    EXPECT_EQ(run.out.find("summary"), std::string::npos);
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

// Every child ends, but something it started keeps its output open: the
// service check, system.txt and journal.txt go on at once, each entry says
// what happened, and what was left behind is killed. Each fake costing its
// full 5 s would leave no time for journalctl (10 s for all), so the entry
// also shows that no run waited for its time limit.
TEST(ReportFacts, WhatAChildLeavesHoldingItsOutputIsKilled) {
    World world;
    world.documents();
    const std::string pids = world.path("left-behind");
    const std::string leave = "/bin/sleep 60 & echo $! >> " + pids + "\n";
    world.systemctl(leave + "printf 'LoadState=loaded\\nActiveState=active\\n'\n");
    journalctl(world, leave + "printf 'the last line\\n'\n");
    testing_support::OrphanReaper reaper;
    const auto run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("Checking service \"kestrow.service\" ... OK\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Diagnostic finished\n"), std::string::npos) << run.out;
    const std::string facts = entry_data(world.archive(), "system.txt");
    for (const std::string line :
         {"\nsystemd: unknown (systemctl --version ended, but something it started kept its output open)\n",
          "\nkestrow.service LoadState: unknown (systemctl --user show ended, but something it started kept its output "
          "open)\n"})
        EXPECT_NE(facts.find(line), std::string::npos) << line << "in:\n" << facts;
    EXPECT_EQ(entry_data(world.archive(), "journal.txt"),
              "the last line\n-- kestrow-diagnostics: journalctl ended, but something it started kept its output open --\n");
    // The check's systemctl, the facts' two and journalctl: each left one.
    const auto left = pids_in(pids);
    EXPECT_GE(left.size(), 4u);
    for (const pid_t pid : left) ASSERT_TRUE(reaper.gone_within(pid)) << "pid " << pid;
}

// A signal that ends the run while a child hangs (the service check's
// systemctl, which has no time limit; dpkg-query, which the facts start on
// a thread of their own while the logs are packed; or journalctl) kills the
// child's whole group first: nothing of it is left running, and the earlier
// report stays.
TEST(ReportFacts, ASignalEndsAHungChildWithTheRun) {
    World world;
    const std::string documents = world.documents();
    world.run();
    const std::string previous = read_file(world.archive());
    const std::string pids = world.path("hung");
    // The child, then what it started, then it waits for that for good.
    const std::string hang = "/bin/sleep 60 & echo $$ $! > " + pids + ".new && /bin/mv " + pids + ".new " + pids + "\nwait\n";
    for (const char* hung : {"systemctl", "dpkg-query", "journalctl"}) {
        for (const int signal_number : {SIGTERM, SIGHUP, SIGALRM}) {
            ::unlink(pids.c_str());
            for (const char* fake : {"systemctl", "dpkg-query", "journalctl"}) ::unlink((world.bin() + "/" + fake).c_str());
            testing_support::write_file(world.bin() + "/" + hung, "#!/bin/sh\n" + hang);
            ::chmod((world.bin() + "/" + hung).c_str(), 0755);
            testing_support::OrphanReaper reaper;
            testing_support::BackgroundProcess run(world.program(), {world.program()}, world.environment());
            const auto until = Clock::now() + std::chrono::seconds(30);
            while (pids_in(pids).size() < 2 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto group = pids_in(pids);
            ASSERT_EQ(group.size(), 2u) << hung << " never ran";
            ::kill(run.pid(), signal_number);
            const int status = run.wait();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << hung << ", " << strsignal(signal_number);
            for (const pid_t pid : group)
                ASSERT_TRUE(reaper.gone_within(pid)) << hung << ", " << strsignal(signal_number) << ": pid " << pid;
            EXPECT_EQ(read_file(world.archive()), previous) << hung << ", " << strsignal(signal_number);
            EXPECT_EQ(pending_files(documents), std::set<std::string>()) << hung << ", " << strsignal(signal_number);
        }
    }
}

/// The SigBlk line's value in a /proc/<pid>/status text.
std::string blocked_signals(const std::string& status) {
    const auto at = status.find("\nSigBlk:");
    if (at == std::string::npos) return "";
    const auto start = status.find_first_not_of(" \t", at + 8);
    return status.substr(start, status.find('\n', start) - start);
}

// The facts' children are started from a thread that blocks every signal;
// they still get the signal mask the run started with, as the main
// thread's children do.
TEST(ReportFacts, TheFactsChildrenStartWithTheRunsSignalMask) {
    World world;
    world.documents();
    const std::string fake = world.bin() + "/dpkg-query";
    testing_support::write_file(fake, "#!/bin/sh\nwhile read -r name value; do [ \"$name\" = SigBlk: ] && "
                                      "printf '%s' \"$value\"; done < /proc/self/status\nexit 0\n");
    ::chmod(fake.c_str(), 0755);
    const auto run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string mask = blocked_signals(read_file("/proc/self/status"));
    ASSERT_EQ(mask.size(), 16u);
    const std::string facts = entry_data(world.archive(), "system.txt");
    EXPECT_NE(facts.find("\npackage kestrow: " + mask + "\n"), std::string::npos) << facts;
}

// An 8 MiB journal never costs the report: under an address-space limit a
// little above what a run of a one-line journal needs on this machine, as
// under a far larger one, the run ends with the report in place (its
// journal.txt whole or emptied, as an 8 MiB log would be).
TEST(ReportFacts, ABigJournalNeverCostsTheReport) {
#ifdef KESTROW_SANITIZED
    GTEST_SKIP() << "sanitizers reserve terabytes of address space: a limit on it cannot apply";
#endif
    World world;
    const std::string documents = world.documents();
    const std::string finished = "Report is saved into: " + world.archive() + "\nDiagnostic finished\n";
    const auto run_within = [&](long long mib) {
        testing_support::RunOptions options;
        options.memory_limit = mib << 20;
        return world.run({}, {}, options);
    };
    // What a run needs here: the loader's share differs from one system to the next.
    journalctl(world, journal_of_one_line());
    long long needed = 8;
    while (needed < 512 && run_within(needed).out.find(finished) == std::string::npos) ++needed;
    ASSERT_LT(needed, 512) << "no run completed under any limit";
    journalctl(world, "/usr/bin/yes '2026-12-18T08:49:58.123456+0000 kestrow-service[812]: a journal line' | "
                      "/usr/bin/head -c " + std::to_string((8u << 20) - 4096) + "\n");
    for (long long more = 2; more <= 36; more += 2) {
        ::unlink(world.archive().c_str());
        const auto run = run_within(needed + more);
        EXPECT_EQ(run.exit_code, 0) << needed << " + " << more << " MiB: " << run.err;
        EXPECT_NE(run.out.find(finished), std::string::npos) << needed << " + " << more << " MiB: " << run.err;
        if (run.exit_code != 0) continue;
        const auto entries = read_zip(world.archive());
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries.front().name, "diagnostic.txt");
        EXPECT_EQ(entries[entries.size() - 2].name, "journal.txt");
        EXPECT_EQ(entries.back().name, "summary.json");
        EXPECT_EQ(pending_files(documents), std::set<std::string>());
    }
    std::printf("a run needs %lld MiB of address space here\n", needed);
}

}  // namespace
