/*
 * Checks ProcessDiagnostic against real processes: copies of sleep started under chosen names, and
 * a renamed thread of the test itself. Each sleeper is waited for until the kernel shows its name,
 * so a check cannot run too early. The parser of stat lines is tested apart, on fixed strings.
 */
#include "diagnostic/process_diagnostic.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "diagnostic/process_table.h"
#include "process.h"
#include "temp_dir.h"

namespace diagnostic {
namespace {

using testing_support::BackgroundProcess;
using testing_support::TempDir;

/// `sleep` copied under another name, so its kernel command name is that name.
struct NamedSleeper {
    // The comma expression copies the program before its path is handed on, so the file exists
    // when the process starts.
    NamedSleeper(const TempDir& dir, const std::string& name)
        : path(dir / name), process((testing_support::copy_program("/bin/sleep", path), path), {name, "60"}) {
        // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole name.
        const std::string command = name.substr(name.rfind('/') + 1);
        // Linux keeps 15 characters of a command name: "kestrow-core-longer-name" is waited for as
        // "kestrow-core-lo".
        EXPECT_TRUE(testing_support::wait_for_command_name(process.pid(), command.substr(0, 15)));
    }
    // Must stay declared before process, whose initializer uses it.
    std::string path;
    BackgroundProcess process;
};

TEST(ProcessDiagnostic, FindsARealProcessByItsCommandName) {
    TempDir dir;
    NamedSleeper first(dir, "kestrow-core");
    TempDir other;
    NamedSleeper second(other, "kestrow-core");  // two of them: still one passed result
    const ProcessDiagnostic check("kestrow-core");
    EXPECT_EQ(check.name(), "Checking process: kestrow-core");
    const auto result = check.run();
    EXPECT_EQ(result.name, "Checking process: kestrow-core");
    EXPECT_EQ(result.error, "");
}

TEST(ProcessDiagnostic, OnlyAnExactNameCounts) {
    // A name of this test's own, so parallel runs of the real name cannot interfere.
    const std::string wanted = "kdt" + std::to_string(::getpid());
    TempDir dir;
    // With pid 123 the sleepers are "kdt123s" and "Kdt123", so neither a prefix match nor one that
    // ignores case may count.
    NamedSleeper longer(dir, wanted + "s");
    NamedSleeper upper(dir, "K" + wanted.substr(1));
    // The name appears in the command line and the path, but not as the command name.
    TempDir named_dir;
    testing_support::make_dirs(named_dir / wanted);
    NamedSleeper elsewhere(named_dir, wanted + "/sleeper");

    const ProcessDiagnostic check(wanted);
    EXPECT_EQ(check.run().error, "Process " + wanted + " not running");
    // "kdt12" is in turn a prefix of a running name and must not match either.
    EXPECT_EQ(ProcessDiagnostic(wanted.substr(0, wanted.size() - 1)).run().error,
              "Process " + wanted.substr(0, wanted.size() - 1) + " not running");
}

TEST(ProcessDiagnostic, ThreadsAreNotProcesses) {
    const std::string wanted = "kdt" + std::to_string(::getpid());
    std::atomic<bool> named{false}, stop{false};
    std::thread worker([&] {
        // Renames this thread alone; the flag set next holds the check back until the name is in
        // place.
        pthread_setname_np(pthread_self(), wanted.c_str());
        named = true;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!named) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto result = ProcessDiagnostic(wanted).run();
    // The worker is stopped and joined before the expectation, since destroying a joinable thread
    // ends the program.
    stop = true;
    worker.join();
    EXPECT_EQ(result.error, "Process " + wanted + " not running");
}

TEST(ProcessDiagnostic, NamesLongerThanTheKernelKeepsNeverMatch) {
    TempDir dir;
    NamedSleeper sleeper(dir, "kestrow-core-longer-name");
    EXPECT_EQ(ProcessDiagnostic("kestrow-core-longer-name").run().error,
              "Process kestrow-core-longer-name not running");
}

// The name runs from the first "(" to the last ")", as it may hold parentheses itself: "42 (a) b)
// (c) S 1" gives "a) b) (c". An empty name is still found, but ")x(" is not.
TEST(CommandNameFromStat, TakesTheOutermostParentheses) {
    struct Case {
        const char* stat;
        bool found;
        const char* name;
    } cases[] = {
        {"42 (kestrow-core) S 1 42", true, "kestrow-core"},
        {"42 (a) b) (c) S 1", true, "a) b) (c"},
        {"42 () S", true, ""},
        {"42 kestrow-core S", false, ""},
        {"42 )x( S", false, ""},
    };
    for (const auto& c : cases) {
        std::string name;
        EXPECT_EQ(command_name_from_stat(c.stat, name), c.found) << c.stat;
        if (c.found) {
            EXPECT_EQ(name, c.name) << c.stat;
        }
    }
}

}  // namespace
}  // namespace diagnostic
