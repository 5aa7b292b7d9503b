// Root running the tool for a user (sudo -E, su without -, HOME theirs):
// the user's side is read and written with the user's rights, so a link of
// theirs to a file of root's or of another account gets what the user
// would get running it themselves, and nothing of that file reaches the
// streams or the report that is theirs.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "skip.h"
#include "terminal.h"
#include "world.h"
#include "zip_reader.h"

namespace {

using testing_support::make_dirs;
using testing_support::read_file;
using testing_support::read_zip;
using testing_support::World;
using testing_support::write_file;

constexpr int kUser = 1234;   // the owner of HOME, for whom root runs the tool
constexpr int kThird = 4321;  // an account that is neither root nor the user
const std::string kMarker = "k3str0w-r00t-S3CR3T-7q";

struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
};

Owner owner_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid};
}

std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(directory.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

void link_to(const std::string& target, const std::string& link) {
    make_dirs(link.substr(0, link.rfind('/')));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

/// A file of `uid`'s with `mode`, holding `text`.
void owned_file(const std::string& path, const std::string& text, int uid, mode_t mode) {
    write_file(path, text);
    ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid)), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

/// A directory of `uid`'s with `mode`.
void owned_directory(const std::string& path, int uid, mode_t mode) {
    make_dirs(path);
    ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid)), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

/// Logs enough that the ZIP writer's workers are busy all through the
/// report: a few hundred small ones, which go to them in batches, and two
/// of more than a block, which go to them block by block.
void busy_logs(const World& world) {
    for (int i = 0; i < 300; ++i)
        write_file(world.log_dir() + "/l" + std::to_string(i) + ".log",
                   "2027-01-02 08:00:00 INFO small log " + std::to_string(i) + "\n");
    for (int i = 0; i < 2; ++i) {
        std::string text;
        while (text.size() < (3u << 19)) text += "2027-01-02 08:00:00 INFO big log line " + std::to_string(text.size()) + "\n";
        write_file(world.log_dir() + "/big" + std::to_string(i) + ".log", text);
    }
}

/// What a run gave: its streams and status, and its report's entries.
struct Outcome {
    testing_support::ProgramRun run;
    bool has_archive = false;
    std::vector<testing_support::ZipEntry> entries;  // every entry, the facts too
    std::string archive_bytes;
    std::map<std::string, Owner> documents;  // what the run left in HOME/Documents, and whose it is
};

Outcome run_and_take_report(const World& world, const std::vector<std::string>& extra_env, int uid) {
    testing_support::RunOptions options;
    options.uid = uid;
    Outcome outcome;
    outcome.run = world.run({}, extra_env, options);
    for (const auto& name : names_in(world.home() + "/Documents"))
        outcome.documents[name] = owner_of(world.home() + "/Documents/" + name);
    if (::access(world.archive().c_str(), F_OK) == 0) {
        outcome.has_archive = true;
        outcome.archive_bytes = read_file(world.archive());
        outcome.entries = read_zip(world.archive());
        EXPECT_EQ(::unlink(world.archive().c_str()), 0);
    }
    return outcome;
}

/// The designed entries as a user would compare them: names, sizes and checksums.
std::vector<std::tuple<std::string, unsigned long long, unsigned long>> compared(
    const std::vector<testing_support::ZipEntry>& entries) {
    std::vector<std::tuple<std::string, unsigned long long, unsigned long>> out;
    for (const auto& e : testing_support::designed_entries(entries)) out.emplace_back(e.name, e.size, e.crc);
    return out;
}

/// The places a row builds on: HOME and the files outside it.
struct Places {
    std::string secret;         // root's alone (0600), in a directory anyone may search
    std::string vault_secret;   // readable by anyone, in a directory only root may search
    std::string root_docs;      // a directory only root may enter, with a report of root's
    std::string third_docs;     // an account's private directory (0700), with that account's report
    std::string sticky;         // world-writable and sticky, root's, like /tmp
    std::string own_file;       // the user's own, outside HOME
};

Places make_places(const World& world, const std::string& secret_text) {
    Places p{world.path("secret"),    world.path("vault/secret"), world.path("root-docs"),
             world.path("third-docs"), world.path("sticky"),      world.path("own/mine.log")};
    owned_file(p.secret, secret_text, 0, 0600);
    owned_directory(world.path("vault"), 0, 0700);
    owned_file(p.vault_secret, secret_text, 0, 0644);
    owned_directory(p.root_docs, 0, 0700);
    owned_file(p.root_docs + "/kestrow-diagnostic.zip", "root's own report " + kMarker, 0, 0600);
    owned_directory(p.third_docs, kThird, 0700);
    owned_file(p.third_docs + "/kestrow-diagnostic.zip", "the third account's own report", kThird, 0600);
    owned_directory(p.sticky, 0, 01777);
    owned_directory(world.path("own"), 0, 0755);
    owned_file(p.own_file, "2027-01-02 08:00:00 INFO the user's own log, kept elsewhere\n", kUser, 0600);
    return p;
}

std::string documents_line(const std::string& directory) { return "XDG_DOCUMENTS_DIR=\"" + directory + "\"\n"; }

struct Row {
    const char* what;
    std::string secret;  // what the root-only file holds
    std::function<void(const World&, const Places&, std::vector<std::string>& env)> plant;
    // Lines the design gives here for what the user may not read, beyond
    // what the user's own run prints; empty where that alone decides.
    std::function<std::vector<std::string>(const World&, const Places&)> lines;
};

const std::string kJsonSecret = "{\"version\": 1, \"token\": \"" + kMarker + "\"}";

std::vector<Row> rows() {
    const auto cannot_open = [](const std::string& path) {
        return "Can't open file: " + path + " due Permission denied (os error 13)\n";
    };
    const auto unreadable_settings = [cannot_open](const std::string& path) {
        return std::vector<std::string>{"Checking db structure for " + path + " ... FAIL\n Reason: " + path +
                                            " can't be opened\n",
                                        cannot_open(path)};
    };
    return {
        {"a log linked to a root-only file", "root:" + kMarker + ":20228:0:99999:7:::\n",
         [](const World& w, const Places& p, auto&) { link_to(p.secret, w.log_dir() + "/kestrow.log"); },
         [cannot_open](const World& w, const Places&) {
             return std::vector<std::string>{cannot_open(w.log_dir() + "/kestrow.log")};
         }},
        {"db.json linked to a root-only file", kJsonSecret,
         [](const World& w, const Places& p, auto&) { link_to(p.secret, w.config_dir() + "/db.json"); },
         [unreadable_settings](const World& w, const Places&) { return unreadable_settings(w.config_dir() + "/db.json"); }},
        {"local.json linked to a root-only file", kJsonSecret,
         [](const World& w, const Places& p, auto&) { link_to(p.secret, w.config_dir() + "/local.json"); },
         [unreadable_settings](const World& w, const Places&) {
             return unreadable_settings(w.config_dir() + "/local.json");
         }},
        {"kestrow.conf linked to a root-only file", "token=" + kMarker + "\n",
         [](const World& w, const Places& p, auto&) { link_to(p.secret, w.config_dir() + "/kestrow.conf"); },
         [cannot_open](const World& w, const Places&) {
             return std::vector<std::string>{cannot_open(w.config_dir() + "/kestrow.conf")};
         }},
        // Read as root, it would name a directory of root's as Documents and
        // put the report there, its name on standard output.
        {"user-dirs.dirs linked to a root-only file", "",
         [](const World& w, const Places& p, auto&) {
             ASSERT_EQ(::unlink((w.home() + "/.config/user-dirs.dirs").c_str()), 0);
             link_to(p.secret, w.home() + "/.config/user-dirs.dirs");
         },
         [](const World&, const Places&) {
             return std::vector<std::string>{"Error: Can't save report because home dir not found!\n"};
         }},
        {"a log linked through a directory only root may search", "root:" + kMarker + ":20228:0:99999:7:::\n",
         [](const World& w, const Places& p, auto&) { link_to(p.vault_secret, w.log_dir() + "/kestrow.log"); },
         nullptr},
        {"Documents a directory only root may enter", "",
         [](const World& w, const Places& p, auto&) {
             write_file(w.home() + "/.config/user-dirs.dirs", documents_line(p.root_docs));
         },
         nullptr},
        {"Documents another account's private directory", "",
         [](const World& w, const Places& p, auto&) {
             write_file(w.home() + "/.config/user-dirs.dirs", documents_line(p.third_docs));
         },
         nullptr},
        // sudo -E with XDG_CONFIG_HOME=/tmp: what lies there was planted by anyone.
        {"XDG_CONFIG_HOME a sticky directory with a planted link", kJsonSecret,
         [](const World&, const Places& p, std::vector<std::string>& env) {
             owned_file(p.sticky + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", kUser, 0644);
             owned_directory(p.sticky + "/Kestrow", kThird, 0755);
             link_to(p.secret, p.sticky + "/Kestrow/db.json");
             ASSERT_EQ(::lchown((p.sticky + "/Kestrow/db.json").c_str(), kThird, kThird), 0);
             env.push_back("XDG_CONFIG_HOME=" + p.sticky);
         },
         [cannot_open](const World&, const Places& p) {
             return std::vector<std::string>{cannot_open(p.sticky + "/Kestrow/db.json")};
         }},
    };
}

/// Where two texts part, with a little of each from there: a bounded message.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at < 200 ? 0 : at - 200;
    return "they part at byte " + std::to_string(at) + ":\n" + a.substr(from, 400) + "\n---- against ----\n" +
           b.substr(from, 400);
}

/// Whether `text` holds the marker, or (for a secret of its own) the secret.
bool leaks(const std::string& text, const std::string& secret) {
    return text.find(kMarker) != std::string::npos || (!secret.empty() && text.find(secret) != std::string::npos);
}

// One table over what a user can point the tool at; each row is run by root
// for the user, and then by the user, whose run is what the design gives.
TEST(ReportRights, AsRootForAUserNothingTheUserMayNotReadIsRead) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to run the tool for another account");
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.what);
        World world;
        world.documents();
        busy_logs(world);
        const std::string secret_text =
            row.secret.empty() ? documents_line(world.path(kMarker)) : row.secret;  // user-dirs.dirs: a place of root's
        const Places places = make_places(world, secret_text);
        make_dirs(world.path(kMarker));
        std::vector<std::string> env;
        row.plant(world, places, env);
        world.give_home_to(kUser);

        const Outcome root = run_and_take_report(world, env, -1);
        const Outcome user = run_and_take_report(world, env, kUser);

        // Nothing of the file reaches a stream or an entry, whatever it is.
        EXPECT_FALSE(leaks(root.run.out, row.secret)) << root.run.out.substr(0, 2000);
        EXPECT_FALSE(leaks(root.run.err, row.secret)) << root.run.err.substr(0, 2000);
        EXPECT_FALSE(leaks(root.archive_bytes, row.secret));
        for (const auto& entry : root.entries)
            EXPECT_FALSE(leaks(entry.data.value_or(""), row.secret)) << entry.name;
        // What the user gets running it themselves, line for line and entry for entry.
        EXPECT_EQ(root.run.exit_code, user.run.exit_code);
        EXPECT_TRUE(root.run.out == user.run.out) << first_difference(root.run.out, user.run.out);
        EXPECT_TRUE(root.run.err == user.run.err) << first_difference(root.run.err, user.run.err);
        EXPECT_EQ(root.has_archive, user.has_archive);
        const auto root_entries = compared(root.entries), user_entries = compared(user.entries);
        EXPECT_EQ(root_entries.size(), user_entries.size());
        const auto parted = std::mismatch(root_entries.begin(), root_entries.end(), user_entries.begin(),
                                          user_entries.end());
        if (parted.first != root_entries.end() && parted.second != user_entries.end()) {
            EXPECT_EQ(*parted.first, *parted.second) << "the first entry that differs";
        }
        if (row.lines) {
            for (const auto& line : row.lines(world, places))
                EXPECT_NE(root.run.out.find(line), std::string::npos) << line << "\n" << root.run.out.substr(0, 3000);
        }

        // Root made, replaced and left nothing where the user could not.
        for (const auto& [name, owner] : root.documents) {
            EXPECT_EQ(owner.uid, static_cast<uid_t>(kUser)) << name;
            EXPECT_EQ(owner.gid, static_cast<gid_t>(kUser)) << name;
        }
        EXPECT_EQ(names_in(world.path(kMarker)), std::set<std::string>());
        EXPECT_EQ(names_in(places.root_docs), std::set<std::string>{"kestrow-diagnostic.zip"});
        EXPECT_TRUE(read_file(places.root_docs + "/kestrow-diagnostic.zip") == "root's own report " + kMarker)
            << "root's report was replaced";
        EXPECT_EQ(names_in(places.third_docs), std::set<std::string>{"kestrow-diagnostic.zip"});
        EXPECT_TRUE(read_file(places.third_docs + "/kestrow-diagnostic.zip") == "the third account's own report")
            << "the third account's report was replaced";
        EXPECT_EQ(owner_of(places.third_docs + "/kestrow-diagnostic.zip").uid, static_cast<uid_t>(kThird));
    }
}

// The facts are the tool's own words, gathered with its own rights while
// the user's files are packed with the user's: run as root for a user, a
// product program beside the tool that only root may read is still hashed.
TEST(ReportRights, AsRootForAUserTheFactsKeepTheToolsRights) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to run the tool for another account");
    World world;
    world.documents();
    const std::string core = world.install() + "/kestrow-core";
    write_file(core, "root's program");
    ASSERT_EQ(::chmod(core.c_str(), 0600), 0);
    world.give_home_to(kUser);
    const Outcome root = run_and_take_report(world, {}, -1);
    ASSERT_TRUE(root.has_archive) << root.run.out.substr(0, 2000);
    std::string facts;
    for (const auto& entry : root.entries)
        if (entry.name == "system.txt") facts = entry.data.value_or("");
    EXPECT_NE(facts.find("\nprogram kestrow-core: 14 bytes, modified "), std::string::npos) << facts;
    EXPECT_NE(facts.find(", sha256 38c6c206144dc21567bcdc9996e5330c126af9fc3ec15d83ac92c4dc48988d25\n"),
              std::string::npos)
        << facts;
}

// A link of the user's to a file of the user's own is followed as ever, and
// packed whole; the workers are as busy as in the table.
TEST(ReportRights, AsRootForAUserTheirOwnLinkedFileIsPackedWhole) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to run the tool for another account");
    World world;
    world.documents();
    busy_logs(world);
    const Places places = make_places(world, kMarker);
    link_to(places.own_file, world.log_dir() + "/kestrow.log");
    world.give_home_to(kUser);
    const Outcome root = run_and_take_report(world, {}, -1);
    ASSERT_EQ(root.run.exit_code, 0) << root.run.err;
    std::map<std::string, std::string> data;
    for (const auto& e : root.entries) data[e.name] = e.data.value_or("<large>");
    EXPECT_EQ(data["logs/kestrow.log"], read_file(places.own_file));
    EXPECT_EQ(data["logs/l299.log"], "2027-01-02 08:00:00 INFO small log 299\n");
    EXPECT_EQ(root.run.out.find("Can't"), std::string::npos) << root.run.out.substr(0, 3000);
}

// On a terminal too, where the status line names each file as it is packed
// and hints follow: nothing of the file, and a hint that says why it is empty.
TEST(ReportRights, AsRootForAUserTheTerminalSaysWhyAndNothingMore) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to run the tool for another account");
    World world;
    world.documents();
    busy_logs(world);
    const Places places = make_places(world, "root:" + kMarker + ":20228:0:99999:7:::\n");
    link_to(places.secret, world.log_dir() + "/kestrow.log");
    link_to(places.secret, world.config_dir() + "/db.json");
    world.give_home_to(kUser);
    auto env = world.environment();
    env.push_back("TERM=xterm-256color");
    const auto run = testing_support::run_on_terminal({world.program()}, env, /*stdout_on_terminal=*/true);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(leaks(run.terminal, "")) << run.terminal.substr(0, 3000);
    std::string shown = run.terminal;  // wrapped lines joined again
    for (std::size_t at; (at = shown.find("\r\n  ")) != std::string::npos;)
        shown.replace(at, shown.find_first_not_of(' ', at + 2) - at, " ");
    EXPECT_NE(shown.find("this runs as root for 1234, whose HOME it is, and reads only what 1234 may read: "
                         "kestrow.log leads to a file that 1234 may not read, so it is empty in the report."),
              std::string::npos)
        << shown.substr(0, 3000);
    // The first step says whose files were read, and that the service was asked of root's systemd.
    EXPECT_NE(shown.find("this runs as root for 1234, whose HOME it keeps: it reads 1234's settings and logs with "
                         "1234's rights, but asks root's systemd, not 1234's, about the service."),
              std::string::npos)
        << shown.substr(0, 3000);
}

// Root whose rights over ids do not reach the user (as in a container
// without CAP_SETUID and CAP_SETGID, here taken from its bounding set): the
// run ends at its start, before any file of the user's is looked at, rather
// than read as root.
TEST(ReportRights, RightsThatCannotBeTakenEndTheRunBeforeAnyRead) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to run the tool for another account");
    World world;
    const std::string documents = world.documents();
    const Places places = make_places(world, "root:" + kMarker + ":20228:0:99999:7:::\n");
    link_to(places.secret, world.log_dir() + "/kestrow.log");
    world.give_home_to(kUser);
    const auto run = testing_support::run_program(
        {"/usr/bin/setpriv", "--bounding-set", "-setuid,-setgid", world.program()}, world.environment());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out.empty()) << run.out.substr(0, 2000);
    const std::string start = "The run could not be completed: the system refused the file rights of ";
    EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
    EXPECT_FALSE(leaks(run.err, ""));
    EXPECT_EQ(names_in(documents), std::set<std::string>());
}

/// Starts a root run and kills it outright (SIGKILL) while it writes its archive.
void kill_while_writing(const World& world, const std::string& documents) {
    testing_support::BackgroundProcess run(world.program(), {world.program()}, world.environment());
    bool writing = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !writing && std::chrono::steady_clock::now() < until;) {
        for (const auto& name : testing_support::pending_files(documents)) {
            struct stat info {};
            writing = writing || (::stat((documents + "/" + name).c_str(), &info) == 0 && info.st_size > 0);
        }
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writing) << "no archive was being written";
    ::kill(run.pid(), SIGKILL);
    const int status = run.wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A root run killed outright leaves its pending file, and it is the
// user's: the next run sweeps it, root's for the user or the user's own.
// A finished report is the user's too, whoever owns the directory it lies in.
TEST(ReportRights, AsRootForAUserEveryFileLeftInDocumentsIsTheUsers) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to run the tool for another account");
    World world;
    const std::string documents = world.documents();
    busy_logs(world);
    world.give_home_to(kUser);
    // Documents of a third account's that the user may write in: the report is still the user's.
    ASSERT_EQ(::chown(documents.c_str(), kThird, kThird), 0);
    ASSERT_EQ(::chmod(documents.c_str(), 0777), 0);
    // So that a run is still packing when it is killed.
    const std::string sparse = world.log_dir() + "/zz.log";
    const auto grow = [&] {
        owned_file(sparse, "", kUser, 0644);
        ASSERT_EQ(::truncate(sparse.c_str(), off_t{3} << 30), 0);
    };
    testing_support::RunOptions as_user;
    as_user.uid = kUser;
    for (const auto& next : {testing_support::RunOptions{}, as_user}) {
        SCOPED_TRACE(next.uid < 0 ? "then a root run for the user" : "then the user's own run");
        grow();
        kill_while_writing(world, documents);
        const auto left = names_in(documents);
        ASSERT_FALSE(testing_support::pending_files(documents).empty());
        for (const auto& name : left) {
            const Owner o = owner_of(documents + "/" + name);
            EXPECT_EQ(o.uid, static_cast<uid_t>(kUser)) << name;
            EXPECT_EQ(o.gid, static_cast<gid_t>(kUser)) << name;
        }
        ASSERT_EQ(::unlink(sparse.c_str()), 0);
        ASSERT_EQ(world.run({}, {}, next).exit_code, 0);
        EXPECT_EQ(names_in(documents), std::set<std::string>{"kestrow-diagnostic.zip"});
        const Owner o = owner_of(world.archive());
        EXPECT_EQ(o.uid, static_cast<uid_t>(kUser));
        EXPECT_EQ(o.gid, static_cast<gid_t>(kUser));
    }
}

}  // namespace
