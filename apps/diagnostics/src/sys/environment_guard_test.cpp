/*
 * Runs the environment guard over small made-up environments and compares what is left, order
 * included, with what is expected. Cases write "@" for the temporary directory; guarded() puts the
 * real path in before the call and takes it out afterwards, so the expected lists can be fixed
 * text. No process writes to the FIFOs, so a plain blocking open of one for reading would hang the
 * test instead of failing it.
 */
#include "sys/environment_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using testing_support::TempDir;

/// A directory with a FIFO, a link to it, a regular zone file, a zone
/// directory whose "Universal" and "Europe/Berlin" are FIFOs and one where
/// they are regular files.
struct Files {
    TempDir dir;
    Files() {
        testing_support::write_file(dir / "zone", "TZif");
        testing_support::make_dirs(dir / "zones/Europe");
        testing_support::make_dirs(dir / "good/Europe");
        testing_support::write_file(dir / "good/Europe/Berlin", "TZif");
        testing_support::write_file(dir / "good/Universal", "TZif");
        // EXPECT and not ASSERT: a fatal assertion returns from the function it is in, which gtest
        // cannot do in a constructor.
        EXPECT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
        EXPECT_EQ(::mkfifo((dir / "zones/Universal").c_str(), 0644), 0);
        EXPECT_EQ(::mkfifo((dir / "zones/Europe/Berlin").c_str(), 0644), 0);
        EXPECT_EQ(::symlink((dir / "fifo").c_str(), (dir / "link").c_str()), 0);
    }
};

/// The environment after the guard, from one before it ("@" stands for the directory).
std::vector<std::string> guarded(const Files& files, const std::vector<std::string>& before) {
    std::vector<std::string> owned;
    for (std::string entry : before) {
        // Only the first "@" is replaced, so an entry can hold one at most.
        if (const auto at = entry.find('@'); at != std::string::npos) entry.replace(at, 1, files.dir.path());
        owned.push_back(entry);
    }
    std::vector<char*> env;
    // Pointers are taken only once `owned` is complete, since a growing vector moves its strings,
    // and short ones carry their characters with them. `owned` must then outlive the reading
    // below, as the guard keeps these pointers and does not copy the text.
    for (auto& entry : owned) env.push_back(entry.data());
    env.push_back(nullptr);
    sys::guard_environment(env.data());
    std::vector<std::string> after;
    // Stops at the null that the guard wrote, not at env.size(): dropping entries moves the kept
    // pointers forward but leaves the vector's length, with stale pointers behind the new end.
    for (char** entry = env.data(); *entry != nullptr; ++entry) {
        std::string text = *entry;
        if (const auto at = text.find(files.dir.path()); at != std::string::npos)
            text.replace(at, files.dir.path().size(), "@");
        after.push_back(text);
    }
    return after;
}

// For example, TZDIR=@/zones with TZ=Europe/Berlin leads to @/zones/Europe/Berlin, a FIFO, so TZ
// becomes UTC0 and TZDIR goes.
TEST(EnvironmentGuard, FilesThatWouldHoldALibrary) {
    const Files files;
    struct Case {
        const char* what;
        std::vector<std::string> before, after;
    } cases[] = {
            {"a FIFO named with a colon", {"HOME=/h", "TZ=:@/fifo", "LANG=C"}, {"HOME=/h", "TZ=UTC0", "LANG=C"}},
            {"a FIFO named without one", {"TZ=@/fifo"}, {"TZ=UTC0"}},
            {"a link to a FIFO", {"TZ=:@/link"}, {"TZ=UTC0"}},
            {"a directory", {"TZ=:@/zones"}, {"TZ=UTC0"}},
            {"a FIFO within TZDIR", {"TZDIR=@/zones", "TZ=Europe/Berlin", "A=1"}, {"TZ=UTC0", "A=1"}},
            {"an empty TZ reads Universal", {"TZ=", "TZDIR=@/zones"}, {"TZ=UTC0"}},
            {"a regular Universal", {"TZ=", "TZDIR=@/good"}, {"TZ=", "TZDIR=@/good"}},
            {"every TZ entry", {"TZ=:@/fifo", "TZ=:@/zone"}, {"TZ=UTC0", "TZ=:@/zone"}},
            {"a regular zone file", {"TZ=:@/zone", "TZDIR=@/zones"}, {"TZ=:@/zone", "TZDIR=@/zones"}},
            {"a regular file within TZDIR", {"TZDIR=@/good", "TZ=Europe/Berlin"}, {"TZDIR=@/good", "TZ=Europe/Berlin"}},
            {"a missing file", {"TZ=:@/missing"}, {"TZ=:@/missing"}},
            {"a rule, not a file", {"TZ=CET-1CEST"}, {"TZ=CET-1CEST"}},
            {"TZDIR alone is not read", {"TZDIR=@/zones"}, {"TZDIR=@/zones"}},
            {"a name that only begins with TZ", {"TZX=:@/fifo", "XTZ=:@/fifo"}, {"TZX=:@/fifo", "XTZ=:@/fifo"}},
            {"nothing at all", {}, {}},
            {"named files that are FIFOs",
             {"GNUTLS_SYSTEM_PRIORITY_FILE=@/fifo", "SSLKEYLOGFILE=@/link", "HOSTALIASES=@/fifo", "B=2"},
             {"B=2"}},
            {"named files that are regular or missing",
             {"GNUTLS_SYSTEM_PRIORITY_FILE=@/zone", "SSLKEYLOGFILE=@/missing", "HOSTALIASES=@/zone"},
             {"GNUTLS_SYSTEM_PRIORITY_FILE=@/zone", "SSLKEYLOGFILE=@/missing", "HOSTALIASES=@/zone"}},
            {"TLS configuration, whatever it names",
             {"OPENSSL_CONF=@/zone", "C=3", "OPENSSL_CONF_INCLUDE=@", "OPENSSL_CONFX=1"},
             {"C=3", "OPENSSL_CONFX=1"}},
    };
    // One set of files serves every case, as the guard only looks at them.
    for (const auto& c : cases) EXPECT_EQ(guarded(files, c.before), c.after) << c.what;
}

TEST(EnvironmentGuard, OpensWithoutWaiting) {
    const Files files;
    EXPECT_TRUE(sys::opens_without_waiting((files.dir / "zone").c_str()));
    EXPECT_TRUE(sys::opens_without_waiting((files.dir / "missing").c_str()));
    // Opening below a regular file gives ENOTDIR, which a library's own open would meet at once
    // too.
    EXPECT_TRUE(sys::opens_without_waiting((files.dir / "zone/below").c_str()));  // not a directory
    EXPECT_FALSE(sys::opens_without_waiting((files.dir / "fifo").c_str()));
    // O_PATH without O_NOFOLLOW follows the link, so the type checked is the FIFO's.
    EXPECT_FALSE(sys::opens_without_waiting((files.dir / "link").c_str()));
    EXPECT_FALSE(sys::opens_without_waiting("/dev/null"));
}

}  // namespace
