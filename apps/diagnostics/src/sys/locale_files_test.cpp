#include "sys/locale_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>

#include "temp_dir.h"

namespace {

using testing_support::TempDir;

// Every file the C library may try (strace shows it trying these, less
// those after the one it finds), and the name itself beside its alias.
TEST(LocaleFiles, TheVariantsTheCLibraryTries) {
    struct Case {
        const char* name;
        std::optional<std::string> alias;
        const char* locpath;
        std::vector<std::string> files;
    } cases[] = {
            {"xx", std::nullopt, "/l", {"/l/xx/LC_CTYPE"}},
            {"de_DE.UTF-8", std::nullopt, "/l",
             {"/l/de_DE.UTF-8/LC_CTYPE", "/l/de_DE.utf8/LC_CTYPE", "/l/de_DE/LC_CTYPE", "/l/de.UTF-8/LC_CTYPE",
              "/l/de.utf8/LC_CTYPE", "/l/de/LC_CTYPE"}},
            {"sr_RS@latin", std::nullopt, "/l",
             {"/l/sr_RS@latin/LC_CTYPE", "/l/sr@latin/LC_CTYPE", "/l/sr_RS/LC_CTYPE", "/l/sr/LC_CTYPE"}},
            {"en.8859-1", std::nullopt, "/l",
             {"/l/en.8859-1/LC_CTYPE", "/l/en.iso88591/LC_CTYPE", "/l/en/LC_CTYPE"}},
            {"C.utf8", std::nullopt, "/l", {"/l/C.utf8/LC_CTYPE", "/l/C/LC_CTYPE"}},
            {"/abs", std::nullopt, "/a::/b", {"/a//abs/LC_CTYPE", "/b//abs/LC_CTYPE"}},
            {"_odd", std::nullopt, "/l", {"/l/_odd/LC_CTYPE"}},
            {"french", std::string("fr_FR.ISO-8859-1"), "/l",
             {"/l/french/LC_CTYPE", "/l/fr_FR.ISO-8859-1/LC_CTYPE", "/l/fr_FR.iso88591/LC_CTYPE", "/l/fr_FR/LC_CTYPE",
              "/l/fr.ISO-8859-1/LC_CTYPE", "/l/fr.iso88591/LC_CTYPE", "/l/fr/LC_CTYPE"}},
    };
    for (const auto& c : cases) EXPECT_EQ(sys::character_locale_files(c.name, c.alias, c.locpath), c.files) << c.name;
}

/// LOCPATH's directory for the table below: "fifo" and "dir" hold a FIFO
/// (the latter as LC_CTYPE/SYS_LC_CTYPE), "good" and "old" regular files,
/// "fr_FR.ISO-8859-1" (what "french" stands for in its alias file) a FIFO;
/// "clock" a regular LC_CTYPE beside a FIFO for LC_TIME, "words" a FIFO as
/// LC_MESSAGES/SYS_LC_MESSAGES.
struct LocaleDir {
    TempDir dir;
    LocaleDir() {
        testing_support::make_dirs(dir / "fifo.utf8");
        testing_support::make_dirs(dir / "dir/LC_CTYPE");
        testing_support::make_dirs(dir / "fr_FR.ISO-8859-1");
        testing_support::write_file(dir / "good/LC_CTYPE", "");
        testing_support::write_file(dir / "aliases", "# aliases\n\nbokmal\t\tnb_NO.ISO-8859-1\nFrench   fr_FR.ISO-8859-1 \n");
        testing_support::write_file(dir / "old/LC_CTYPE/SYS_LC_CTYPE", "");
        testing_support::write_file(dir / "clock/LC_CTYPE", "");
        testing_support::make_dirs(dir / "words/LC_MESSAGES");
        EXPECT_EQ(::mkfifo((dir / "clock/LC_TIME").c_str(), 0644), 0);
        EXPECT_EQ(::mkfifo((dir / "words/LC_MESSAGES/SYS_LC_MESSAGES").c_str(), 0644), 0);
        EXPECT_EQ(::mkfifo((dir / "fifo.utf8/LC_CTYPE").c_str(), 0644), 0);
        EXPECT_EQ(::mkfifo((dir / "dir/LC_CTYPE/SYS_LC_CTYPE").c_str(), 0644), 0);
        EXPECT_EQ(::mkfifo((dir / "fr_FR.ISO-8859-1/LC_CTYPE").c_str(), 0644), 0);
    }
};

TEST(LocaleFiles, ALocaleThatWouldWaitIsNotLoaded) {
    const LocaleDir lp;
    struct Case {
        const char* name;
        const char* locpath;  // "@" stands for the directory
        bool loads;
    } cases[] = {
            {"fifo.UTF-8", "@", false},      // found as fifo.utf8
            {"fifo.UTF-8", "/none:@", false},
            {"fifo", "@", true},             // a less specific name is not tried by the fuller one
            {"dir", "@", false},
            {"french", "@", false},
            {"good", "@", true},
            {"old", "@", true},
            {"missing", "@", true},
            {"fifo.UTF-8", "", true},  // without LOCPATH, only the system's files
            {"C", "@", true},
    };
    for (const auto& c : cases) {
        std::string locpath = c.locpath;
        if (const auto at = locpath.find('@'); at != std::string::npos) locpath.replace(at, 1, lp.dir.path());
        const sys::EnvLookup env = [&](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "LOCPATH") return locpath;
            return std::nullopt;
        };
        EXPECT_EQ(sys::character_locale_loads_without_waiting(c.name, env, lp.dir / "aliases"), c.loads) << c.name << " in " << c.locpath;
    }
}

// A child loads every category that its variables name: LOCPATH goes from
// its environment (every copy of it) when one of those would wait, and
// nothing changes otherwise.
TEST(LocaleFiles, AChildGetsNoLocalePathThatWouldWait) {
    const LocaleDir lp;
    const std::string locpath = "LOCPATH=" + lp.dir.path();
    struct Case {
        std::vector<std::string> env;
        bool keeps_locpath;
    } cases[] = {
            {{locpath, "LC_ALL=fifo.UTF-8"}, false},
            {{locpath, "LANG=dir"}, false},
            {{locpath, "LC_ALL=clock"}, false},           // its LC_CTYPE is fine, its LC_TIME is not
            {{locpath, "LC_TIME=clock"}, false},
            {{locpath, "LC_CTYPE=clock"}, true},          // LC_CTYPE's file alone is read for it
            {{locpath, "LC_MESSAGES=words"}, false},
            {{locpath, "LANG=french"}, false},
            {{locpath, "LC_ALL=good", "LANG=fifo.UTF-8"}, true},  // LC_ALL rules every category
            {{locpath, "LC_ALL=", "LANG=fifo.UTF-8"}, false},     // an empty one does not
            {{locpath, "LC_ALL=C", "LC_TIME=clock"}, true},
            {{locpath, "LANG=missing", "LC_NUMERIC=good"}, true},
            {{"LOCPATH=", "LANG=fifo.UTF-8"}, true},       // the system's files alone
            {{locpath, "LC_ALL=fifo.UTF-8", locpath}, false},
            {{"LANG=fifo.UTF-8", "PATH=/bin"}, true},
    };
    for (const auto& c : cases) {
        std::vector<char*> env;
        for (const auto& entry : c.env) env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
        std::vector<char*> expected;
        for (char* entry : env)
            if (c.keeps_locpath || entry == nullptr || std::string(entry).rfind("LOCPATH=", 0) != 0)
                expected.push_back(entry);
        EXPECT_EQ(sys::child_environment(env.data(), lp.dir / "aliases"), expected) << c.env[1];
    }
}

}  // namespace
