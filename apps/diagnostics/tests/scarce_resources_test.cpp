// Whole runs with too little of what a run needs: no thread may start,
// little memory, a Documents path near PATH_MAX. The run degrades, says
// so, and never aborts or leaves a pending archive behind.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bounded_text.h"
#include "checks/settings/templates.h"
#include "skip.h"
#include "world.h"
#include "zip_reader.h"

namespace {

using testing_support::pending_files;
using testing_support::read_file;
using testing_support::read_zip;
using testing_support::World;

// A user that owns nothing else on the machine, so that its process count
// is this run's alone.
constexpr int kLoneUser = 61234;

std::string log_text(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "2026-12-16 18:00:00 INFO request " + std::to_string(text.size()) + " served\n";
    return text;
}

TEST(ScarceResources, NoThreadCanStart) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to run as a user limited to one process");
    World world;
    const std::string documents = world.documents();
    const std::string log = log_text(5u << 20);
    testing_support::write_file(world.log_dir() + "/big.log", log);
    // Small files too: their batches are compressed on the main thread then.
    const std::string small = log_text(3000);
    for (int i = 0; i < 100; ++i) testing_support::write_file(world.log_dir() + "/s" + std::to_string(i) + ".log", small);
    world.give_home_to(kLoneUser);
    testing_support::RunOptions options;
    options.uid = kLoneUser;
    options.process_limit = 1;
    // LeakSanitizer's end-of-run check needs a thread of its own.
    const auto run = world.run({}, {"ASAN_OPTIONS=detect_leaks=0"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Report is saved into: " + world.archive() + "\nDiagnostic finished\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");
    // Every log whole (unzip -t has checked each against its CRC).
    std::size_t logs = 0;
    for (const auto& entry : read_zip(world.archive())) {
        if (entry.name == "logs/big.log") EXPECT_EQ(entry.size, log.size());
        else if (entry.name.rfind("logs/s", 0) == 0) EXPECT_EQ(entry.data, small) << entry.name;
        else continue;
        ++logs;
    }
    EXPECT_EQ(logs, 101u);
    EXPECT_EQ(pending_files(documents), std::set<std::string>());
}

/// The smallest address-space limit, in MiB, at which the program loads
/// and starts in `world` and ends in words (a report, or a failure it
/// says), with no work to do: what its libraries map differs between
/// releases and machines, so limits are taken relative to it. 0 when no
/// limit up to 256 MiB is enough.
long long start_up_mib(World& world) {
    for (long long mib = 8; mib <= 256; ++mib) {
        testing_support::RunOptions options;
        options.memory_limit = mib << 20;
        const auto run = world.run({}, {}, options);
        if (run.signal == 0 && (run.exit_code == 0 || run.exit_code == 1)) return mib;
    }
    return 0;
}

TEST(ScarceResources, LittleMemory) {
#ifdef KESTROW_SANITIZED
    GTEST_SKIP() << "sanitizers reserve terabytes of address space: a limit on it cannot apply";
#endif
    World world;
    const std::string documents = world.documents();
    // From just enough to start (24 MiB on Debian 12) to enough for the work.
    const long long start = start_up_mib(world);
    ASSERT_NE(start, 0) << "the program did not start within 256 MiB";
    testing_support::write_file(world.log_dir() + "/big.log", log_text(8u << 20));
    // Small files go to the workers in batches, which need memory of their own.
    std::set<std::string> logs = {"logs/big.log"};
    for (int i = 0; i < 40; ++i) {
        testing_support::write_file(world.log_dir() + "/small-" + std::to_string(i) + ".log", log_text(3000));
        logs.insert("logs/small-" + std::to_string(i) + ".log");
    }
    ASSERT_EQ(world.run().exit_code, 0);
    for (long long mib : {start, start + 8, start + 24, start + 40}) {
        const std::string previous = read_file(world.archive());
        testing_support::RunOptions options;
        options.memory_limit = mib << 20;
        const auto run = world.run({}, {}, options);
        // A report replaces the earlier one only with its summary in it.
        if (run.out.find("Report is saved into: ") == std::string::npos) {
            EXPECT_TRUE(testing_support::same_bytes(read_file(world.archive()), previous)) << mib << " MiB: " << run.out;
        } else {
            const auto entries = read_zip(world.archive());
            ASSERT_FALSE(entries.empty()) << mib << " MiB";
            EXPECT_EQ(entries[0].name, "diagnostic.txt");
            EXPECT_NE(entries[0].size, 0u) << mib << " MiB: " << run.out;
        }
        // A sound report (preferred), or a failure said in one line; never an abort.
        EXPECT_EQ(run.signal, 0) << mib << " MiB: " << run.err;
        EXPECT_EQ(run.err.find("terminate"), std::string::npos) << mib << " MiB: " << run.err;
        if (run.exit_code == 0) {
            EXPECT_NE(run.out.find("Report is saved into: "), std::string::npos) << mib << " MiB: " << run.out;
            // A log that could not be packed is an empty entry, never a missing one.
            std::set<std::string> names;
            for (const auto& entry : read_zip(world.archive()))
                if (entry.name.rfind("logs/", 0) == 0 && entry.name != "logs/") names.insert(entry.name);
            EXPECT_EQ(names, logs) << mib << " MiB: " << run.out;
        } else {
            EXPECT_EQ(run.exit_code, 1) << mib << " MiB";
            EXPECT_EQ(run.err.rfind("The run could not be completed: ", 0), 0u) << mib << " MiB: " << run.err;
        }
        EXPECT_EQ(pending_files(documents), std::set<std::string>()) << mib << " MiB";
        std::printf("%lld MiB: exit %d\n", mib, run.exit_code);
    }
}

// Memory so short that the run can barely start: from a limit where the
// loader itself fails up to one where the run completes, every run ends in
// words (the loader's or the program's), never by an abort.
TEST(ScarceResources, StartUpWithTooLittleMemoryNeverAborts) {
#ifdef KESTROW_SANITIZED
    GTEST_SKIP() << "sanitizers reserve terabytes of address space: a limit on it cannot apply";
#endif
    World world;
    world.documents();
    int completed = 0, refused = 0;
    for (long long kib = 16 * 1024; kib <= 64 * 1024 && completed == 0; kib += 32) {
        testing_support::RunOptions options;
        options.memory_limit = kib << 10;
        const auto run = world.run({}, {}, options);
        ASSERT_EQ(run.err.find("terminate"), std::string::npos) << kib << " KiB: " << run.err;
        if (run.signal != 0) {
            // The dynamic loader itself may fault at such limits (setting up
            // thread-local storage), before the program runs or prints; an
            // abort is the program's, and never allowed.
            ASSERT_NE(run.signal, SIGABRT) << kib << " KiB: " << run.err;
            ASSERT_EQ(run.out, "") << kib << " KiB: signal " << run.signal;
            continue;
        }
        if (run.exit_code == 0) {
            ++completed;
        } else if (run.exit_code == 1) {
            ASSERT_NE(run.err.find("The run could not be completed: not enough memory.\n"), std::string::npos)
                << kib << " KiB: " << run.err;
            ++refused;
        } else {
            ASSERT_EQ(run.exit_code, 127) << kib << " KiB: " << run.err;  // the loader's own failure
        }
    }
    EXPECT_EQ(completed, 1);
    EXPECT_GT(refused, 0);  // the window between the loader and a whole run was crossed
}

// Without /proc (a mount namespace that hides it), files are still read:
// valid settings pass and the report is written.
TEST(ScarceResources, WithoutProc) {
#ifdef KESTROW_SANITIZED
    GTEST_SKIP() << "the sanitizers read their options and check for leaks through /proc (FindFile has the unit test)";
#endif
    if (::geteuid() != 0) KESTROW_SKIP("needs root to unmount /proc in a mount namespace of its own");
    World world;
    world.documents();
    testing_support::write_file(world.config_dir() + "/db.json", diagnostic::DB_TEMPLATE);
    testing_support::write_file(world.config_dir() + "/local.json", diagnostic::LOCAL_TEMPLATE);
    testing_support::write_file(world.log_dir() + "/a.log", "a log\n");
    const auto without = world.shell(
        "exec /usr/bin/unshare -m /bin/sh -c '/bin/mount --make-rprivate / && /bin/umount -l /proc && "
        "while /bin/umount -l /proc 2>/dev/null; do :; done && ! test -e /proc/self && exec \"$0\"' \"$0\"");
    ASSERT_EQ(without.exit_code, 0) << without.err;
    EXPECT_NE(without.out.find("db.json ... OK\n"), std::string::npos) << without.out;
    EXPECT_NE(without.out.find("local.json ... OK\n"), std::string::npos) << without.out;
    EXPECT_NE(without.out.find("Report is saved into: " + world.archive()), std::string::npos) << without.out;
    std::set<std::string> names;
    for (const auto& entry : read_zip(world.archive())) names.insert(entry.name);
    EXPECT_EQ(names, (std::set<std::string>{"diagnostic.txt", "logs/", "logs/a.log", "db.json", "local.json",
                                            "system.txt", "journal.txt", "summary.json"}));
}

TEST(ScarceResources, DocumentsPathNearPathMax) {
    World world;
    // Documents of 4,069 bytes: the archive's path fits in PATH_MAX, its
    // pending sibling's would not.
    std::string relative;
    const std::size_t wanted = 4069 - world.home().size() - 1;
    while (relative.size() < wanted) {
        if (!relative.empty()) relative += '/';
        relative += std::string(std::min<std::size_t>(200, wanted - relative.size()), 'd');
    }
    const std::string documents = world.documents(relative);
    ASSERT_EQ(documents.size(), 4069u);
    const auto run = world.run();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string archive = documents + "/kestrow-diagnostic.zip";
    EXPECT_NE(run.out.find("Report is saved into: " + archive + "\n"), std::string::npos) << run.out;
    struct stat info {};
    EXPECT_EQ(::stat(archive.c_str(), &info), 0);
    EXPECT_EQ(pending_files(documents), std::set<std::string>());
}

}  // namespace
