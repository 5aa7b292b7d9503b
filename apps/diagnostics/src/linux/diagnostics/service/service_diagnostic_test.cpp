#include "linux/diagnostics/service/service_diagnostic.h"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace diagnostic {
namespace {

using testing_support::TempDir;

/// Puts a directory holding a fake `systemctl` (a shell script) first on
/// PATH, or a directory without one, for the life of the object.
class FakeSystemctl {
public:
    explicit FakeSystemctl(const std::string* script) {
        if (script) {
            testing_support::write_file(dir_ / "systemctl", "#!/bin/sh\n" + *script);
            ::chmod((dir_ / "systemctl").c_str(), 0755);
        }
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        // Without a systemctl of ours, nothing else may be found either.
        const std::string path = script ? dir_.path() + ":" + saved_ : dir_.path();
        ::setenv("PATH", path.c_str(), 1);
    }
    ~FakeSystemctl() { ::setenv("PATH", saved_.c_str(), 1); }
    std::string file(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    std::string saved_;
};

const std::string kNotInstalled = "Service \"kestrow.service\" is not installed";
const std::string kNotRunning = "Service \"kestrow.service\" is not running";

TEST(ServiceDiagnostic, JudgesTheAnswer) {
    struct Case {
        const char* what;
        std::string script;
        std::string error;
    } cases[] = {
        {"loaded and active", "printf 'LoadState=loaded\\nActiveState=active\\n'", ""},
        {"order does not matter", "printf 'ActiveState=active\\nLoadState=loaded\\n'", ""},
        {"no line breaks needed", "printf 'xLoadState=loadedActiveState=activex'", ""},
        {"not found", "printf 'LoadState=not-found\\nActiveState=inactive\\n'", kNotInstalled},
        {"loaded, inactive", "printf 'LoadState=loaded\\nActiveState=inactive\\n'", kNotRunning},
        {"activating is not active", "printf 'LoadState=loaded\\nActiveState=activating\\n'", kNotRunning},
        {"deactivating is not active", "printf 'LoadState=loaded\\nActiveState=deactivating\\n'", kNotRunning},
        {"not installed wins", "printf 'ActiveState=active\\n'", kNotInstalled},
        {"empty output", "exit 0", kNotInstalled},
        {"case matters", "printf 'loadstate=loaded\\nActiveState=active\\n'", kNotInstalled},
        {"no user manager", "echo 'Failed to connect to bus' >&2; exit 1", kNotInstalled},
        {"good answer, bad status", "printf 'LoadState=loaded\\nActiveState=active\\n'; exit 4", kNotInstalled},
        {"killed by a signal", "printf 'LoadState=loaded\\nActiveState=active\\n'; kill -9 $$", kNotInstalled},
        {"invalid UTF-8", "printf 'LoadState=loaded\\nActiveState=active\\n\\377'", "Failed to load service file"},
    };
    const ServiceDiagnostic check("kestrow.service");
    EXPECT_EQ(check.name(), "Checking service \"kestrow.service\"");
    for (const auto& c : cases) {
        FakeSystemctl fake(&c.script);
        const auto result = check.run();
        EXPECT_EQ(result.name, "Checking service \"kestrow.service\"");
        EXPECT_EQ(result.error, c.error) << c.what;
    }
}

TEST(ServiceDiagnostic, RunsSystemctlWithTheExactArguments) {
    const std::string script =
        "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
        "readlink /proc/$$/fd/0 > \"$(dirname \"$0\")/stdin\"\n"
        "printf 'LoadState=loaded\\nActiveState=active\\n'\n";
    FakeSystemctl fake(&script);
    EXPECT_EQ(ServiceDiagnostic("kestrow.service").run().error, "");
    EXPECT_EQ(testing_support::read_file(fake.file("args")),
              "[--user][show][-pLoadState][-pActiveState][kestrow.service]");
    EXPECT_EQ(testing_support::read_file(fake.file("stdin")), "/dev/null\n");
}

TEST(ServiceDiagnostic, DrainsBothStreamsOfAChattyChild) {
    // A megabyte on standard error first: a reader of stdout alone would deadlock.
    const std::string script =
        "head -c 1048576 /dev/zero | tr '\\0' e >&2\n"
        "head -c 1048576 /dev/zero | tr '\\0' o\n"
        "printf 'LoadState=loaded\\nActiveState=active\\n'\n"
        "head -c 1048576 /dev/zero | tr '\\0' e >&2\n";
    FakeSystemctl fake(&script);
    EXPECT_EQ(ServiceDiagnostic("kestrow.service").run().error, "");
}

TEST(ServiceDiagnostic, NoSystemctlOnPath) {
    FakeSystemctl none(nullptr);
    EXPECT_EQ(ServiceDiagnostic("kestrow.service").run().error, "Failed to load service info");
}

}  // namespace
}  // namespace diagnostic
