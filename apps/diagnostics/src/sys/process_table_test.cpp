/*
 * Checks the process listing against real processes and the name parsing against fixed texts. The
 * listing tests run copies of sleep, or a renamed thread, under names built from this test's pid,
 * wait until the name has been set, and then look for it in a fresh listing.
 */
#include "sys/process_table.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "process.h"
#include "temp_dir.h"

namespace sys {
namespace {

using testing_support::BackgroundProcess;
using testing_support::TempDir;

/// `sleep` copied under another name, so its kernel command name is that name.
struct NamedSleeper {
    // The comma expression makes the copy before the process that runs it is started.
    NamedSleeper(const TempDir& dir, const std::string& name)
        : path(dir / name), process((testing_support::copy_program("/bin/sleep", path), path), {name, "60"}) {
        // "kdt42x/sleeper" gives "sleeper". Without a slash, npos + 1 wraps to 0 and the whole
        // name is kept.
        const std::string command = name.substr(name.rfind('/') + 1);
        EXPECT_TRUE(testing_support::wait_for_command_name(process.pid(), command.substr(0, 15)));
    }
    // Must stay declared before `process`, whose initialiser already uses it: members are
    // initialised in the order of declaration.
    std::string path;
    BackgroundProcess process;
};

bool listed(const std::string& name) {
    const auto names = process_names();
    return std::count(names.begin(), names.end(), name) != 0;
}

// Names of this test's own, so that nothing else on the machine can match them.
TEST(ProcessNames, ListsRealProcessesByTheirCommandNames) {
    const std::string wanted = "kdt" + std::to_string(::getpid());
    TempDir dir;
    NamedSleeper sleeper(dir, wanted);
    NamedSleeper longer(dir, wanted + "s");
    EXPECT_TRUE(listed(wanted));
    EXPECT_TRUE(listed(wanted + "s"));
    EXPECT_FALSE(listed("K" + wanted.substr(1)));
    // A name in the path of the program is not its command name.
    TempDir named_dir;
    testing_support::make_dirs(named_dir / (wanted + "x"));
    NamedSleeper elsewhere(named_dir, wanted + "x/sleeper");
    EXPECT_FALSE(listed(wanted + "x"));
}

TEST(ProcessNames, ThreadsAreNotProcesses) {
    const std::string wanted = "kdt" + std::to_string(::getpid()) + "t";
    std::atomic<bool> named{false}, stop{false};
    std::thread worker([&] {
        pthread_setname_np(pthread_self(), wanted.c_str());
        named = true;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!named) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Looked up while the worker is certainly alive and renamed; otherwise the name could be
    // absent for the wrong reason.
    const bool found = listed(wanted);
    stop = true;
    worker.join();
    EXPECT_FALSE(found);
}

TEST(ProcessNames, TheKernelKeepsFifteenBytes) {
    // Even a one-digit pid makes this 18 bytes long, so the kernel has to cut it.
    const std::string wanted = "kdt" + std::to_string(::getpid()) + "-a-longer-name";
    TempDir dir;
    NamedSleeper sleeper(dir, wanted);
    EXPECT_FALSE(listed(wanted));
    EXPECT_TRUE(listed(wanted.substr(0, 15)));
}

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
        const auto name = command_name_from_stat(c.stat);
        EXPECT_EQ(name.has_value(), c.found) << c.stat;
        // An empty `name` is a real expectation only in the "()" case; where nothing should be
        // found it is not compared.
        if (c.found) {
            EXPECT_EQ(name, c.name) << c.stat;
        }
    }
}

}  // namespace
}  // namespace sys
