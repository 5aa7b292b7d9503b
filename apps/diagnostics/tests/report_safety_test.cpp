// The report under hostile but ordinary conditions: signals, a full disk,
// closed streams, odd files at the archive's path, logs that keep growing.
// Whatever happens, the earlier report survives and no torn file is left.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "bounded_text.h"
#include "skip.h"
#include "sys/fd.h"
#include "world.h"
#include "zip_reader.h"

namespace {

using testing_support::designed_entries;
using testing_support::entry_names;
using testing_support::pending_files;
using testing_support::read_file;
using testing_support::read_zip;
using testing_support::World;
using Clock = std::chrono::steady_clock;

/// Where the central directory of a ZIP file without comment starts.
std::uint32_t central_directory_offset(const std::string& zip) {
    const std::string tail = zip.substr(zip.size() - 22);
    std::uint32_t offset = 0;
    for (int i = 3; i >= 0; --i) offset = (offset << 8) | static_cast<unsigned char>(tail[16 + i]);
    return offset;
}

template <typename Predicate>
bool wait_until(Predicate done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void make_sparse(const std::string& path, off_t size) {
    const sys::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.valid()) << path;
    ASSERT_EQ(::ftruncate(fd.get(), size), 0);
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST(ReportSafety, InterruptedRunKeepsThePreviousArchive) {
    // SIGQUIT and SIGXCPU dump core by default: not here.
    const rlimit no_core{0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    World world;
    const std::string documents = world.documents();
    world.run();
    const std::string previous = read_file(world.archive());
    // Long enough to pack that the signal lands while the archive is written.
    testing_support::make_dirs(world.log_dir());
    make_sparse(world.log_dir() + "/big.log", off_t{3} << 30);
    // Every terminating signal that can be caught, but SIGPIPE and SIGXFSZ,
    // which the program ignores.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                              SIGPWR}) {
        testing_support::BackgroundProcess run(world.program(), {world.program()}, world.environment());
        ASSERT_TRUE(wait_until([&] {
            for (const auto& name : pending_files(documents)) {
                struct stat info {};
                if (::stat((documents + "/" + name).c_str(), &info) == 0 && info.st_size > 0) return true;
            }
            return false;
        })) << "no archive was being written";
        ::kill(run.pid(), signal_number);
        const int status = run.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number << ": " << status;
        EXPECT_TRUE(testing_support::same_bytes(read_file(world.archive()), previous)) << signal_number;
        EXPECT_EQ(pending_files(documents), std::set<std::string>()) << signal_number;
    }
}

// The same signal several times back to back, as `timeout` or an impatient
// Ctrl-C sends it, at random points of the packing: the first one decides,
// the pending file goes, the previous report stays.
TEST(ReportSafety, ABurstOfSignalsLeavesNothingBehind) {
    World world;
    const std::string documents = world.documents();
    world.run();
    const std::string previous = read_file(world.archive());
    testing_support::make_dirs(world.log_dir());
    for (int i = 0; i < 4; ++i) {
        std::string text;
        while (text.size() < (1u << 20)) text += "2026-12-17 10:00:0" + std::to_string(i) + " line " + std::to_string(text.size()) + "\n";
        testing_support::write_file(world.log_dir() + "/l" + std::to_string(i) + ".log", text);
    }
    make_sparse(world.log_dir() + "/zz.log", off_t{3} << 30);  // so that no run ends before its burst
    std::uint32_t seed = 2026;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        for (int round = 0; round < 40; ++round) {
            testing_support::BackgroundProcess run(world.program(), {world.program()}, world.environment());
            ASSERT_TRUE(wait_until([&] { return !pending_files(documents).empty(); })) << "no archive was being written";
            seed = seed * 1103515245u + 12345u;
            std::this_thread::sleep_for(std::chrono::microseconds((seed >> 8) % 40000));
            const int burst = 2 + static_cast<int>((seed >> 4) % 4);
            for (int i = 0; i < burst; ++i) ::kill(run.pid(), signal_number);
            const int status = run.wait();
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
                << signal_number << ", round " << round << ": " << status;
            ASSERT_EQ(pending_files(documents), std::set<std::string>()) << signal_number << ", round " << round;
            ASSERT_TRUE(testing_support::same_bytes(read_file(world.archive()), previous)) << signal_number << ", round " << round;
        }
    }
}

// Twice the same signal at any point of a short run, also between the
// rename of the new report and the end of the process: the report is then
// either the previous one or the new one whole, and no pending file is left.
// Every signal that ends a process by default, the rarer ones too: each ends
// the run by itself, and no pending archive (the user's settings and logs)
// is left behind. SIGSEGV is sent, not raised by a fault: the run must still
// end by it.
TEST(ReportSafety, EverySignalThatEndsTheRunRemovesThePendingArchive) {
    World world;
    const std::string documents = world.documents();
    world.run();
    const std::string previous = read_file(world.archive());
    testing_support::make_dirs(world.log_dir());
    make_sparse(world.log_dir() + "/zz.log", off_t{3} << 30);  // so that no run ends before its signal
    std::vector<int> signals = {SIGIO, SIGSTKFLT, SIGSYS, SIGTRAP, SIGABRT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
#ifndef KESTROW_SANITIZED
    // A sanitizer's handler takes the faults, to report them: ours stands aside.
    signals.insert(signals.end(), {SIGSEGV, SIGBUS});
#endif
    for (int signal_number : signals) {
        for (int round = 0; round < 2; ++round) {
            testing_support::BackgroundProcess run(world.program(), {world.program()}, world.environment());
            ASSERT_TRUE(wait_until([&] { return !pending_files(documents).empty(); })) << "no archive was being written";
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
            ::kill(run.pid(), signal_number);
            const int status = run.wait();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
                << strsignal(signal_number) << ", round " << round << ": " << status;
            EXPECT_EQ(pending_files(documents), std::set<std::string>()) << strsignal(signal_number);
            EXPECT_TRUE(testing_support::same_bytes(read_file(world.archive()), previous)) << strsignal(signal_number);
        }
    }
}

TEST(ReportSafety, TwoSignalsAtAnyPointLeaveOneWholeReport) {
    World world;
    const std::string documents = world.documents();
    for (int i = 0; i < 20; ++i)
        testing_support::write_file(world.log_dir() + "/l" + std::to_string(i) + ".log", std::string(20000, static_cast<char>('a' + i % 26)));
    world.run();
    const auto started = Clock::now();
    world.run();
    const auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    const std::string previous = read_file(world.archive());
    std::uint32_t seed = 17;
    int ended_by_signal = 0, replaced = 0;
    for (int round = 0; round < 60; ++round) {
        testing_support::write_file(world.archive(), previous);
        testing_support::BackgroundProcess run(world.program(), {world.program()}, world.environment());
        seed = seed * 1103515245u + 12345u;
        // From the start to four times a whole run, in steps, with some jitter.
        std::this_thread::sleep_for(std::chrono::microseconds(4 * run_time * round / 60 + (seed >> 8) % (run_time / 10 + 1)));
        ::kill(run.pid(), SIGTERM);
        ::kill(run.pid(), SIGTERM);
        const int status = run.wait();
        ASSERT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGTERM : WEXITSTATUS(status) == 0) << status;
        ended_by_signal += WIFSIGNALED(status);
        ASSERT_EQ(pending_files(documents), std::set<std::string>()) << "round " << round;
        const std::string now = read_file(world.archive());
        if (now == previous) continue;
        ++replaced;
        // The new report, whole: its end record closes it.
        ASSERT_GE(now.size(), 22u);
        ASSERT_EQ(now.substr(now.size() - 22, 4), std::string("PK\x05\x06", 4)) << "round " << round;
    }
    // Both outcomes were met, or the rounds proved little: the delays reach past the end of a run.
    EXPECT_GT(ended_by_signal, 0);
    EXPECT_GT(replaced, 0);
    read_zip(world.archive());  // the last one, read whole
}

TEST(ReportSafety, TwoRunsAtOnceBothLeaveASoundArchive) {
    World world;
    const std::string documents = world.documents();
    std::string text;
    while (text.size() < (16u << 20)) text += "2026-12-16 18:00:00 INFO request " + std::to_string(text.size()) + "\n";
    testing_support::write_file(world.log_dir() + "/a.log", text);
    // The second run names its settings files elsewhere, so the two archives differ.
    const std::string other_config = world.home() + "/other-config";
    testing_support::write_file(other_config + "/user-dirs.dirs", read_file(world.home() + "/.config/user-dirs.dirs"));
    testing_support::ProgramRun first, second;
    std::thread other([&] { second = world.run({}, {"XDG_CONFIG_HOME=" + other_config}); });
    first = world.run();
    other.join();
    for (const auto* run : {&first, &second}) {
        EXPECT_EQ(run->exit_code, 0);
        EXPECT_NE(run->out.find("Report is saved into: " + world.archive() + "\n"), std::string::npos) << run->out;
    }
    EXPECT_EQ(entry_names(designed_entries(read_zip(world.archive()))), (std::vector<std::string>{"diagnostic.txt", "logs/", "logs/a.log"}));
    EXPECT_EQ(pending_files(documents), std::set<std::string>());
}

TEST(ReportSafety, FullDiskAtTheCentralDirectoryKeepsThePreviousArchive) {
    World world;
    const std::string documents = world.documents();
    testing_support::write_file(world.log_dir() + "/a.log", "started\n");
    world.run();
    const std::string previous = read_file(world.archive());
    // The same run again, with room for every entry but not for the central
    // directory: the limit in its middle, since the facts of a second run
    // (uptime, free space) may compress a few bytes apart from the first's.
    testing_support::RunOptions options;
    const auto directory = central_directory_offset(previous);
    options.file_size_limit = directory + (previous.size() - 22 - directory) / 2;
    const auto run = world.run({}, {}, options);
    EXPECT_EQ(run.exit_code, 0);
    const std::string failure = "Error during saving archive: File too large (os error 27)\n";
    EXPECT_NE(run.out.find(failure + "Diagnostic finished\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Report is saved into"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "The report archive could not be completed: File too large (os error 27)\n");
    EXPECT_TRUE(testing_support::same_bytes(read_file(world.archive()), previous));
    EXPECT_EQ(pending_files(documents), std::set<std::string>());
}

TEST(ReportSafety, ClosedOrBrokenStandardOutput) {
    World world;
    world.documents();
    testing_support::write_file(world.config_dir() + "/db.json", "{}");  // no kestrow.conf: one more message
    // Closed: the archive must not take descriptor 1 and get the messages.
    auto run = world.shell("exec \"$0\" >&-");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(entry_names(designed_entries(read_zip(world.archive()))), (std::vector<std::string>{"diagnostic.txt", "logs/", "db.json"}));
    ASSERT_EQ(::unlink(world.archive().c_str()), 0);
    // A reader that leaves after one byte: SIGPIPE must not end the run.
    run = world.shell("{ \"$0\"; echo $? >\"$HOME/status\"; } | /usr/bin/head -c1 >/dev/null");
    EXPECT_EQ(read_file(world.home() + "/status"), "0\n");
    EXPECT_EQ(entry_names(designed_entries(read_zip(world.archive()))), (std::vector<std::string>{"diagnostic.txt", "logs/", "db.json"}));
}

TEST(ReportSafety, FifoOrLinkAtTheFinalPathIsReplaced) {
    World world;
    world.documents();
    ASSERT_EQ(::mkfifo(world.archive().c_str(), 0644), 0);
    auto run = world.run();  // opening the FIFO for writing would wait for ever
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(is_regular_file(world.archive()));
    read_zip(world.archive());

    // A link is replaced, not followed: neither its target nor a missing one is written.
    for (const bool target_exists : {true, false}) {
        const std::string target = world.path(target_exists ? "kept.zip" : "absent.zip");
        if (target_exists) testing_support::write_file(target, "keep me");
        ASSERT_EQ(::unlink(world.archive().c_str()), 0);
        ASSERT_EQ(::symlink(target.c_str(), world.archive().c_str()), 0);
        run = world.run();
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(is_regular_file(world.archive()));
        read_zip(world.archive());
        if (target_exists)
            EXPECT_EQ(read_file(target), "keep me");
        else
            EXPECT_NE(::access(target.c_str(), F_OK), 0);
    }
}

TEST(ReportSafety, GrowingLogIsCopiedAsItWasWhenOpened) {
    World world;
    world.documents();
    const std::string log = world.log_dir() + "/growing.log";
    std::string text;
    while (text.size() < (32u << 20)) text += "2026-12-16 18:00:00 INFO service heartbeat " + std::to_string(text.size()) + "\n";
    testing_support::write_file(log, text);

    testing_support::BackgroundProcess run(world.program(), {world.program()}, world.environment());
    // As soon as the program reads the log (so it has taken its size), it
    // grows by 3.5 GiB at once (sparse). Waiting for the open alone would
    // race with the program's look at the size right after it.
    const std::string proc = "/proc/" + std::to_string(run.pid());
    const bool reading = wait_until([&] {
        bool found = false;
        if (DIR* d = ::opendir((proc + "/fd").c_str())) {
            while (const dirent* e = ::readdir(d)) {
                char target[4096];
                const ssize_t n = ::readlinkat(dirfd(d), e->d_name, target, sizeof target);
                if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != log) continue;
                std::ifstream info(proc + "/fdinfo/" + e->d_name);
                std::string key;
                long long position = 0;
                found = found || (info >> key >> position && key == "pos:" && position > 0);
            }
            ::closedir(d);
        }
        return found;
    });
    ASSERT_TRUE(reading) << "the log was never read";
    ASSERT_EQ(::truncate(log.c_str(), (off_t{7} << 29)), 0);
    const auto started = Clock::now();
    const int status = run.wait();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto entries = designed_entries(read_zip(world.archive()));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].name, "logs/growing.log");
    EXPECT_EQ(entries[2].size, text.size());
}

TEST(ReportSafety, DocumentsInsideTheLogDirectory) {
    World world;
    const std::string documents = world.documents(".local/state/Kestrow");
    testing_support::write_file(world.log_dir() + "/a.log", "a");
    for (int round = 0; round < 2; ++round) {
        const auto started = Clock::now();
        const auto run = world.run();
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(run.exit_code, 0);
        auto names = entry_names(designed_entries(read_zip(documents + "/kestrow-diagnostic.zip")));
        // The archive being written is left out; the previous one is an ordinary file by then.
        std::set<std::string> expected = {"diagnostic.txt", "logs/", "logs/a.log"};
        if (round == 1) expected.insert("logs/kestrow-diagnostic.zip");
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected) << round;
        EXPECT_EQ(names.size(), expected.size());
    }
}

// Where Documents is the log directory, another run's archive being written
// there is not a log: it is left out without a word. The finished report
// and names that only look alike are copied.
TEST(ReportSafety, AnotherRunsPendingArchiveIsNoLog) {
    World world;
    const std::string documents = world.documents(".local/state/Kestrow");
    testing_support::write_file(world.log_dir() + "/a.log", "a");
    testing_support::write_file(documents + "/kestrow-diagnostic.zip", "the previous report");
    const std::string other = documents + "/.kestrow-diagnostic.zip.abc123xyz0";
    testing_support::write_file(other, "another run's archive, half written");
    // Held as a live run holds it, so that the sweep of leftovers keeps it.
    const sys::Fd held(::open(other.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    testing_support::write_file(documents + "/.kestrow-diagnostic.zip.short", "a look-alike");
    testing_support::write_file(documents + "/.kestrow-diagnostic.zip.ABC123XYZ0", "upper case: a look-alike");
    const auto run = world.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.find(".kestrow-diagnostic.zip.abc"), std::string::npos) << run.out;
    const auto names = entry_names(designed_entries(read_zip(documents + "/kestrow-diagnostic.zip")));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"diagnostic.txt", "logs/", "logs/a.log", "logs/kestrow-diagnostic.zip",
                                     "logs/.kestrow-diagnostic.zip.short", "logs/.kestrow-diagnostic.zip.ABC123XYZ0"}));
    EXPECT_TRUE(is_regular_file(other));
}

TEST(ReportSafety, ConvertedNamesNeverRepeatAnother) {
    World world;
    world.documents();
    const std::string logs = world.log_dir();
    testing_support::write_file(logs + "/dup\xFF.log", "ff");
    testing_support::write_file(logs + "/dup\xFE.log", "fe");
    testing_support::write_file(logs + "/dup\xEF\xBF\xBD.log", "real");
    testing_support::write_file(logs + "/plain", "plain");
    testing_support::write_file(logs + "/plain\xFF", "converted, no extension");
    world.run();
    std::map<std::string, std::string> data;
    for (const auto& e : designed_entries(read_zip(world.archive()))) data[e.name] = e.data.value_or("");
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(data["logs/dup" + r + ".log"], "real");  // a true name is kept as it is
    EXPECT_EQ(std::set<std::string>({data["logs/dup" + r + "~2.log"], data["logs/dup" + r + "~3.log"]}),
              std::set<std::string>({"ff", "fe"}));
    EXPECT_EQ(data["logs/plain"], "plain");
    EXPECT_EQ(data["logs/plain" + r], "converted, no extension");
    EXPECT_EQ(data.size(), 2u + 5u);
}

/// Runs the program in a mount namespace of its own with a small tmpfs on
/// Documents, after `prepare` (a shell line) has filled it.
testing_support::ProgramRun run_on_small_tmpfs(const World& world, const std::string& documents,
                                               const std::string& mount_options, const std::string& prepare) {
    const std::string line = "/bin/mount -t tmpfs -o " + mount_options + " tmpfs \"$DOCS\" && " + prepare +
                             "; exec \"$0\"";
    auto env = world.environment();
    env.push_back("DOCS=" + documents);
    return testing_support::run_program({"/usr/bin/unshare", "-m", "/bin/sh", "-c", line, world.program()}, env);
}

TEST(ReportSafety, EveryCreationFailureEndsTheRunWithStatusOne) {
    struct Case {
        const char* what;
        std::function<testing_support::ProgramRun(const World&, const std::string&)> run;
        bool needs_root;
    } cases[] = {
        {"a directory at the final path",
         [](const World& w, const std::string&) {
             testing_support::make_dirs(w.archive());
             return w.run();
         },
         false},
        {"Documents not writable",
         [](const World& w, const std::string& documents) {
             ::chmod(documents.c_str(), 0555);
             testing_support::RunOptions options;
             if (::geteuid() == 0) {  // root writes anywhere: run as nobody
                 w.share_with_everyone();
                 ::chmod(w.home().c_str(), 0755);
                 options.uid = 65534;
             }
             return w.run({}, {}, options);
         },
         false},
        {"Documents full",
         [](const World& w, const std::string& documents) {
             return run_on_small_tmpfs(w, documents, "size=64k", "/bin/cat /dev/zero >\"$DOCS/fill\" 2>/dev/null");
         },
         true},
        {"no free inode",
         [](const World& w, const std::string& documents) {
             return run_on_small_tmpfs(w, documents, "nr_inodes=4",
                                       "i=0; while (: >\"$DOCS/f$i\") 2>/dev/null; do i=$((i+1)); done");
         },
         true},
    };
    for (const auto& c : cases) {
        if (c.needs_root && (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)) {
            // Not a whole test: the other cases still run.
            if (testing_support::must_run_every_test()) ADD_FAILURE() << c.what << ": needs root and unshare";
            std::printf("not run: %s (needs root and unshare for a tmpfs)\n", c.what);
            continue;
        }
        World world;
        const std::string documents = world.documents();
        const auto run = c.run(world, documents);
        EXPECT_EQ(run.exit_code, 1) << c.what << "\n" << run.out << run.err;
        EXPECT_EQ(run.err, "Can't create report " + world.archive() + "\n") << c.what;
        const std::string tail = "Creating report ... \n";
        EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), tail.size())), tail) << c.what;
        EXPECT_EQ(pending_files(documents), std::set<std::string>()) << c.what;
    }
}

// A disk that fills while a log is copied costs that entry only: the run
// completes and its report replaces the earlier one.
TEST(ReportSafety, FullDiskWhileALogIsCopiedEmptiesThatEntryOnly) {
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        KESTROW_SKIP("needs root and unshare for a small tmpfs");
    World world;
    const std::string documents = world.documents();
    testing_support::write_file(world.config_dir() + "/db.json", "{\"kept\": true}");
    testing_support::write_file(world.log_dir() + "/small.log", "small");
    const std::string big = world.log_dir() + "/big.log";
    const std::string line =
        "/bin/mount -t tmpfs -o size=1m tmpfs \"$DOCS\" || exit 99; "
        "\"$0\" >/dev/null && /bin/cp \"$DOCS/kestrow-diagnostic.zip\" \"$HOME/first.zip\" || exit 98; "
        "/usr/bin/head -c 3000000 /dev/urandom >\"$BIG\"; "  // random: it cannot shrink to fit
        "\"$0\"; status=$?; /bin/cp \"$DOCS/kestrow-diagnostic.zip\" \"$HOME/second.zip\"; "
        "/bin/ls -A \"$DOCS\" >\"$HOME/left\"; exit $status";
    auto env = world.environment();
    env.push_back("DOCS=" + documents);
    env.push_back("BIG=" + big);
    const auto run =
        testing_support::run_program({"/usr/bin/unshare", "-m", "/bin/sh", "-c", line, world.program()}, env);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Can't write file " + big + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Report is saved into: " + world.archive() + "\nDiagnostic finished\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(read_file(world.home() + "/second.zip"), read_file(world.home() + "/first.zip"));
    std::map<std::string, std::string> data;
    for (const auto& e : read_zip(world.home() + "/second.zip")) data[e.name] = e.data.value_or("<none>");
    EXPECT_EQ(data["logs/big.log"], "");
    EXPECT_EQ(data["logs/small.log"], "small");
    EXPECT_EQ(data["db.json"], "{\"kept\": true}");
    EXPECT_EQ(read_file(world.home() + "/left"), "kestrow-diagnostic.zip\n");
}

}  // namespace

namespace {

mode_t mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The report holds the product's settings and logs: only its owner may read
// it, whatever the umask, also when it replaces a report that others could read.
TEST(ReportSafety, TheReportIsTheOwnersAlone) {
    World world;
    world.documents();
    testing_support::write_file(world.archive(), "an earlier report");
    ASSERT_EQ(::chmod(world.archive().c_str(), 0644), 0);
    for (int mask : {022, 002, 0, 0277}) {
        testing_support::RunOptions options;
        options.umask = mask;
        const auto run = world.run({}, {}, options);
        ASSERT_EQ(run.exit_code, 0);
        EXPECT_EQ(mode_of(world.archive()), 0600u) << "umask " << mask;
    }
}

// Root writing into a user's Documents (sudo -E, HOME set to theirs) makes
// the report as that user, so the person who asked for it can read it.
// With a HOME of root's, what root read is root's: the report is given to
// no one, whoever owns the directory it lies in.
TEST(ReportSafety, AsRootTheReportBelongsToTheOwnerOfHome) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to run as root in another user's directory");
    World world;
    const std::string documents = world.documents();
    world.share_with_everyone();
    for (const auto& path : {world.home(), world.home() + "/.config", world.home() + "/.config/user-dirs.dirs", documents})
        ASSERT_EQ(::chown(path.c_str(), 61234, 61235), 0);
    const auto run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    struct stat info {};
    ASSERT_EQ(::stat(world.archive().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 61234u);
    EXPECT_EQ(info.st_gid, 61235u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // A HOME of root's: the report stays root's, in another's Documents too.
    ASSERT_EQ(::chown(world.home().c_str(), 0, 0), 0);
    ASSERT_EQ(world.run().exit_code, 0);
    ASSERT_EQ(::stat(world.archive().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    // Root's own directory keeps a report of root's.
    ASSERT_EQ(::chown(documents.c_str(), 0, 0), 0);
    ASSERT_EQ(world.run().exit_code, 0);
    ASSERT_EQ(::stat(world.archive().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
}

// Hidden archives of runs that were killed are removed; the file of a run
// that is still writing (its lock held), links and other names stay.
TEST(ReportSafety, LeftoversOfKilledRunsAreRemoved) {
    World world;
    const std::string documents = world.documents();
    const std::string stale = documents + "/.kestrow-diagnostic.zip.0stale9abc";
    const std::string live = documents + "/.kestrow-diagnostic.zip.1live0defg";
    const std::vector<std::string> kept_names = {
        ".kestrow-diagnostic.zip.ABCDEFGHIJ",   // not our letters
        ".kestrow-diagnostic.zip.abc",          // too short
        ".kestrow-diagnostic.zip.abcdefghijk",  // too long
        ".other.zip.abcdefghij",
    };
    testing_support::write_file(stale, "torn archive");
    testing_support::write_file(live, "being written");
    for (const auto& name : kept_names) testing_support::write_file(documents + "/" + name, "x");
    // A link with a pending name: never followed, never removed.
    testing_support::write_file(world.path("target"), "not ours to remove");
    ASSERT_EQ(::symlink(world.path("target").c_str(), (documents + "/.kestrow-diagnostic.zip.2link1hijk").c_str()), 0);
    sys::Fd held(::open(live.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

    const auto run = world.run();
    held.reset();
    EXPECT_EQ(run.exit_code, 0);
    std::set<std::string> expected = {".kestrow-diagnostic.zip.1live0defg", ".kestrow-diagnostic.zip.2link1hijk",
                                      ".kestrow-diagnostic.zip.ABCDEFGHIJ", ".kestrow-diagnostic.zip.abc",
                                      ".kestrow-diagnostic.zip.abcdefghijk"};
    EXPECT_EQ(pending_files(documents), expected);
    EXPECT_TRUE(is_regular_file(documents + "/.other.zip.abcdefghij"));
    EXPECT_EQ(read_file(world.path("target")), "not ours to remove");
    EXPECT_EQ(read_file(live), "being written");
}

}  // namespace
