/*
 * Checks the path rules by changing HOME and XDG_CONFIG_HOME for a scope and comparing the
 * results. Cases without a home run under another user id, and those that read a user-directories
 * file use a temporary directory as home. The variables belong to the whole process, so these
 * tests must not run in parallel threads.
 */
#include "locations/locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "process.h"
#include "scoped_env.h"
#include "skip.h"
#include "sys/password_database.h"
#include "temp_dir.h"

namespace diagnostic {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(Locations, HomeAndConfigHome) {
    struct Case {
        // An empty optional stands for an unset variable, which is a different case from one set
        // to "".
        std::optional<std::string> home, config;
        std::string config_home, db_json, logs;
    } cases[] = {
        {"/home/u", std::nullopt, "/home/u/.config", "/home/u/.config/Kestrow/db.json", "/home/u/.local/state/Kestrow"},
        {"/home/u/", "cfg", "/home/u/.config", "/home/u/.config/Kestrow/db.json", "/home/u/.local/state/Kestrow"},  // relative: ignored
        {"/home/u", "/etc/x", "/etc/x", "/etc/x/Kestrow/db.json", "/home/u/.local/state/Kestrow"},
        {"/home/u", "", "/home/u/.config", "/home/u/.config/Kestrow/db.json", "/home/u/.local/state/Kestrow"},
    };
    // With "/etc/x" the settings move but the logs stay under home. "/home/u/" gives the same
    // paths as "/home/u", so joining must not double the slash.
    for (const auto& c : cases) {
        ScopedEnv home("HOME", c.home);
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        EXPECT_EQ(config_home(), sys::Path(c.config_home)) << c.config_home;
        EXPECT_EQ(*settings_path("db.json"), c.db_json);
        EXPECT_EQ(*log_directory(), c.logs);
    }
    {
        ScopedEnv home("HOME", "");  // empty: the password database decides
        const auto entry = sys::password_database_home();
        // The expected value comes from the machine's own password entry, so the test holds for
        // whichever user runs it; a missing or empty home field must give no home.
        EXPECT_EQ(home_directory(), entry && !entry->empty() ? std::optional<sys::Path>(*entry) : std::nullopt);
    }
    EXPECT_EQ(archive_path("/home/u/Dokumente"), "/home/u/Dokumente/kestrow-diagnostic.zip");
    EXPECT_EQ(archive_path("/"), "/kestrow-diagnostic.zip");
}

// With no home at all (HOME unset, a user the password database does not
// know), each place says which is missing.
TEST(Locations, NoHomeAtAll) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to run as a user without a password-database entry");
    // XDG_CONFIG_HOME has to go as well: an absolute one would give settings_path a result without
    // any home.
    ScopedEnv no_home("HOME", std::nullopt), no_config("XDG_CONFIG_HOME", std::nullopt);
    testing_support::RunOptions as_stranger;
    // This id must have no password-database entry, or the fallback would find a home and the
    // checks would fail.
    as_stranger.uid = 61234;
    const auto run = testing_support::run_function(as_stranger, [] {
        // The checks are folded into one value because the exit code is what the test reads back.
        const bool ok = !settings_path("db.json") &&
                        std::string(settings_path("db.json").error().message) == "error: config dir not found" &&
                        !log_directory() && std::string(log_directory().error().message) == "error: home dir not found" &&
                        !documents_directory() && documents_directory().error() == NoDocuments::NoHome;
        return ok ? 0 : 1;
    });
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
}

TEST(Locations, DocumentsDirectoryFromTheUserDirsFile) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path());
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    // The temporary home is still empty, so the default config directory holds no file to open.
    EXPECT_EQ(documents_directory().error(), NoDocuments::NoFile);

    testing_support::write_file(dir / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(*documents_directory(), dir / "Dokumente");

    // A FIFO in its place must not hang the lookup.
    ::unlink((dir / ".config/user-dirs.dirs").c_str());
    // mkfifo fails if the path exists, hence the unlink before it.
    ASSERT_EQ(::mkfifo((dir / ".config/user-dirs.dirs").c_str(), 0644), 0);
    EXPECT_EQ(documents_directory().error(), NoDocuments::Unreadable);

    // The FIFO is still in .config, so finding "/docs" proves that the lookup follows
    // XDG_CONFIG_HOME.
    ScopedEnv other_config("XDG_CONFIG_HOME", dir / "elsewhere");
    testing_support::write_file(dir / "elsewhere/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/docs\"\n");
    EXPECT_EQ(*documents_directory(), sys::Path("/docs"));
}

}  // namespace
}  // namespace diagnostic
