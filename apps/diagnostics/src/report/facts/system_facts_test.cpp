/*
 * Checks the text that the system facts and the service journal write, against fakes in place of
 * the system. `full_sources` builds a `FactSources` whose functions answer from fixed values, and
 * a test then overrides the sources it is about. The text comes back as a string, or piece by
 * piece through a sink that appends to one. The journal tests pass `service_journal` a streamed
 * runner of their own. Both sides take what their children used from a budget handed in by
 * reference, so a test that compares two calls has to refill it in between.
 */
#include "report/facts/system_facts.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "report/facts/service_journal.h"
#include "temp_dir.h"

namespace diagnostic {
namespace {

using std::chrono::milliseconds;

/// A child that answered with `output` and exit status `code`.
sys::BoundedRun answered(std::string output, int code = 0) {
    sys::BoundedRun run;
    run.output = std::move(output);
    // Exit status 1 becomes 256: its low seven bits stay 0, which is what tells an exit from a
    // death by signal. The "killed" journal case stores a bare SIGKILL there instead.
    run.status = code << 8;  // as waitpid(2) puts an exit status
    return run;
}

/// Sources of a machine that has everything, its children answered by `answers`.
FactSources full_sources(const testing_support::TempDir& dir, std::map<std::string, sys::BoundedRun> answers) {
    // Written anew by each call, so a test that wants other contents in this file has to write
    // them after calling this, as ControlsInValuesAreEscaped does.
    testing_support::write_file(dir / "os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    FactSources s;
    s.version = "0.1.0";
    s.os_release_files = {dir / "os-release"};
    // DESKTOP_SESSION and DISPLAY are absent here and give the "not set" lines. WAYLAND_DISPLAY
    // has a value, but the facts say only that it is set.
    s.env = [](const char* name) -> std::optional<std::string> {
        const std::map<std::string, std::string> env = {{"XDG_SESSION_TYPE", "wayland"},
                                                        {"XDG_CURRENT_DESKTOP", "GNOME"},
                                                        {"WAYLAND_DISPLAY", "wayland-0"},
                                                        {"LANG", "de_DE.UTF-8"}};
        const auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
    s.kernel = [] { return sys::Result<sys::KernelName>(sys::KernelName{"Linux", "6.1.0-28-amd64", "x86_64"}); };
    // Only one locale counts as installed; another name, such as xx_YY below, gets none and is
    // reported as falling back to the C locale.
    s.locale_codeset = [](const std::string& name) -> std::optional<std::string> {
        if (name == "de_DE.UTF-8") return std::string("UTF-8");
        return std::nullopt;
    };
    // The answers are captured by value because the runner outlives this call.
    s.run = [answers](const std::vector<std::string>& argv, milliseconds, std::size_t) {
        // Only the first two words choose the answer, so "systemctl --user" stands for the whole
        // `systemctl --user show` command whatever follows. A command of fewer than two words
        // would read past the end of `argv`.
        const auto found = answers.find(argv[0] + " " + argv[1]);
        if (found != answers.end()) return found->second;
        // A command without an answer fails as a program that is not installed would, so leaving
        // out a key is how a test gets "could not be run: No such file or directory".
        sys::BoundedRun missing;
        missing.error = sys::Error::from_os(ENOENT);
        return missing;
    };
    s.processes = [] {
        sys::ProcessEntry core;
        core.pid = 812;
        core.name = "kestrow-core";
        core.uid = 1000;
        core.started = 1797582000;  // 2026-12-18 08:20:00 UTC
        core.program = "/opt/kestrow/kestrow-core";
        // `started` is left unset and the program carries an error, which gives "start unknown"
        // and "program unknown (Permission denied)" on this process's line.
        sys::ProcessEntry tray;
        tray.pid = 990;
        tray.name = "kestrow-tray";
        tray.uid = 1000;
        tray.program_error = sys::Error::from_os(EACCES);
        // Another account's, and one whose owner could not be read: neither is described.
        sys::ProcessEntry bobs;
        bobs.pid = 2345;
        bobs.name = "kestrow-core";
        bobs.uid = 1234;
        bobs.started = 1797580000;
        bobs.program = "/home/bob/Apps/kestrow-core";
        // With no uid set it still counts among the processes of other accounts: this one and the
        // one before make the 2 in the expected text.
        sys::ProcessEntry unknown;
        unknown.pid = 3456;
        unknown.name = "kestrow-secret";
        // One of the other accounts' entries stands between the user's own two, so the line for
        // pid 990 shows that such an entry is skipped and does not end the list.
        return std::vector<sys::ProcessEntry>{core, bobs, tray, unknown};
    };
    s.now = 1797583800;  // 2026-12-18 08:50:00 UTC
    // Has to match the uid of the processes above that are to be described.
    s.uid = 1000;
    return s;
}

// Starts each call with the full budget and drops what is left; a test that is about the budget
// calls `system_facts` itself.
std::string facts_of(const FactSources& sources) {
    milliseconds budget = CHILDREN_TIME_LIMIT;
    return system_facts(sources, budget);
}

TEST(SystemFacts, EveryFactInItsPlace) {
    testing_support::TempDir dir;
    const auto sources = full_sources(
        dir, {{"systemctl --version", answered("systemd 252 (252.33-1~deb12u1)\n+PAM +AUDIT\n")},
              {"systemctl --user", answered("LoadState=loaded\nActiveState=failed\nSubState=failed\nResult=exit-code\n"
                                            "ExecMainStatus=1\nNRestarts=5\nFragmentPath=/usr/lib/systemd/user/kestrow.service\n"
                                            "ActiveEnterTimestamp=\nInactiveEnterTimestamp=Fri 2026-12-18 08:49:58 UTC\n")}});
    // The whole text is compared, so a fact that is added, dropped or moved fails here. Of the
    // systemctl version only the first line is kept. ActiveEnterTimestamp was answered with an
    // empty value and stays empty, unlike a property that is left out, which becomes "unknown".
    EXPECT_EQ(facts_of(sources),
              "kestrow-diagnostics: 0.1.0\n"
              "distribution: Debian GNU/Linux 12 (bookworm)\n"
              "kernel: Linux 6.1.0-28-amd64 x86_64\n"
              "XDG_SESSION_TYPE: wayland\n"
              "XDG_CURRENT_DESKTOP: GNOME\n"
              "DESKTOP_SESSION: not set\n"
              "WAYLAND_DISPLAY: set\n"
              "DISPLAY: not set\n"
              "locale: de_DE.UTF-8 (character set UTF-8)\n"
              "systemd: systemd 252 (252.33-1~deb12u1)\n"
              "kestrow.service LoadState: loaded\n"
              "kestrow.service ActiveState: failed\n"
              "kestrow.service SubState: failed\n"
              "kestrow.service Result: exit-code\n"
              "kestrow.service ExecMainStatus: 1\n"
              "kestrow.service NRestarts: 5\n"
              "kestrow.service FragmentPath: /usr/lib/systemd/user/kestrow.service\n"
              "kestrow.service ActiveEnterTimestamp: \n"
              "kestrow.service InactiveEnterTimestamp: Fri 2026-12-18 08:49:58 UTC\n"
              "process kestrow-core: pid 812, uid 1000, started 2026-12-18 08:20:00 UTC, program /opt/kestrow/kestrow-core\n"
              "process kestrow-tray: pid 990, uid 1000, start unknown, program unknown (Permission denied)\n"
              "processes named kestrow* of other accounts: 2\n"
              "run time: 2026-12-18 08:50:00 UTC\n"
              "run uid: 1000\n"
              "run as root: no\n");
}

// A fact that cannot be had says so and why, on its own line; the others follow.
TEST(SystemFacts, EachMissingSourceIsUnknownWithItsReason) {
    testing_support::TempDir dir;
    // The two systemctl calls fail differently: the version call ends with status 1, while the
    // call for the unit has no answer and so cannot be run. Each reason has to reach its own
    // lines.
    auto sources = full_sources(dir, {{"systemctl --version", answered("", 1)}});
    sources.os_release_files = {dir / "none", dir / "also-none"};
    sources.kernel = [] { return sys::Result<sys::KernelName>(sys::Error::from_os(EFAULT)); };
    sources.processes = [] { return std::vector<sys::ProcessEntry>{}; };
    sources.env = [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "LC_ALL") return std::string("xx_YY");
        return std::nullopt;
    };
    const std::string facts = facts_of(sources);
    // `/` binds tighter than `+`, so `dir / "none: No such file or directory, "` is the path of
    // "none" with the reason already attached. The lines are looked for anywhere in the text;
    // their order is pinned by EveryFactInItsPlace.
    for (const std::string& line :
         {"distribution: unknown (" + dir / "none: No such file or directory, " + dir / "also-none: No such file or directory)\n",
          std::string("kernel: unknown (uname: Bad address)\n"),
          std::string("locale: xx_YY (not installed here: the C locale is used)\n"),
          std::string("systemd: unknown (systemctl --version ended with exit status 1)\n"),
          std::string("kestrow.service LoadState: unknown (systemctl --user show could not be run: No such file or directory)\n"),
          std::string("kestrow.service InactiveEnterTimestamp: unknown (systemctl --user show could not be run: No such file or directory)\n"),
          std::string("processes named kestrow*: none\n"), std::string("run as root: no\n")})
        EXPECT_NE(facts.find(line), std::string::npos) << line << "\nin:\n" << facts;
    // A unit property systemctl leaves out, and no time left for the children.
    auto partial = full_sources(dir, {{"systemctl --user", answered("LoadState=not-found\n")}});
    // The runner has no answer for the version call either, so had it been asked, the reason would
    // be a missing program. The line about time shows that it was not asked.
    milliseconds none{0};
    const std::string late = system_facts(partial, none);
    EXPECT_NE(late.find("systemd: unknown (no time was left to ask systemctl)\n"), std::string::npos) << late;
    milliseconds budget = CHILDREN_TIME_LIMIT;
    const std::string some = system_facts(partial, budget);
    EXPECT_NE(some.find("kestrow.service LoadState: not-found\nkestrow.service ActiveState: unknown (systemctl did not say)\n"),
              std::string::npos)
        << some;
}

// Values from outside are shown with their controls escaped, never raw.
TEST(SystemFacts, ControlsInValuesAreEscaped) {
    testing_support::TempDir dir;
    auto sources = full_sources(dir, {{"systemctl --version", answered("systemd\x1b]0;x\x07 252\n")}});
    // The file holds both a backslash followed by the letters x1b and a real escape byte. The
    // first is kept as it stands and the second is escaped, so both read \x1b in the expected
    // line.
    testing_support::write_file(dir / "os-release", "PRETTY_NAME=\"Evil\\x1b[31m \x1b[2J\"\n");
    sources.env = [](const char* name) -> std::optional<std::string> {
        // Unescaped, the line break in this value would put a line "run as root: yes" among the
        // facts. Escaped, it stays within the line of its own variable.
        if (std::string(name) == "XDG_CURRENT_DESKTOP") return std::string("GNOME\r\nrun as root: yes");
        return std::nullopt;
    };
    const std::string facts = facts_of(sources);
    EXPECT_EQ(facts.find('\x1b'), std::string::npos) << facts;
    EXPECT_EQ(facts.find('\r'), std::string::npos) << facts;
    EXPECT_NE(facts.find("XDG_CURRENT_DESKTOP: GNOME\\x0d\\x0arun as root: yes\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("systemd: systemd\\x1b]0;x\\x07 252\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("distribution: Evil\\x1b[31m \\x1b[2J\n"), std::string::npos) << facts;
}

TEST(SystemFacts, PrettyNameAsOsReleaseQuotesIt) {
    // With the C++ escapes gone, the fourth text is PRETTY_NAME="A \"quoted\" \$name\\" and gives
    // A "quoted" $name\. The second ends in CR LF, neither of which may stay in the name, and the
    // third has no line end at all. An indented key does not count.
    const struct {
        std::string text;
        std::optional<std::string> name;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", std::string("Debian GNU/Linux 12 (bookworm)")},
        {"NAME=Fedora\nPRETTY_NAME='Fedora Linux 41'\r\n", std::string("Fedora Linux 41")},
        {"PRETTY_NAME=Arch", std::string("Arch")},
        {"PRETTY_NAME=\"A \\\"quoted\\\" \\$name\\\\\"\n", std::string("A \"quoted\" $name\\")},
        {"  PRETTY_NAME=\"indented\"\nID=debian\n", std::nullopt},
        {"ID=debian\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pretty_name(c.text), c.name) << c.text;
}

// The journal is taken byte for byte, streamed as it comes; any way
// journalctl falls short ends the entry with one line that says so.
TEST(ServiceJournal, WhatCameAndOneClosingLine) {
    // Builds a run that ended in some way other than a plain exit. `change` is `auto` because each
    // lambda passed in has a type of its own.
    const auto with = [](std::string output, auto change) {
        sys::BoundedRun r;
        r.output = std::move(output);
        change(r);
        return r;
    };
    // Each closing line starts on a line of its own: "partial" gets a line end first, "one\n"
    // needs none, and empty output gets no blank line. The byte \xff goes through as it is, where
    // the system facts would escape controls. A status of 3 << 8 is exit status 3, which is named
    // after the held output; status 0 is not.
    const struct {
        const char* what;
        sys::BoundedRun run;
        std::string entry;
        bool short_of_memory;  // the runner throws std::bad_alloc once the output is out
    } cases[] = {
        {"whole", answered("2026-12-18T08:49:58.123456+0000 kestrow-service[812]: \xff bye\n"),
         "2026-12-18T08:49:58.123456+0000 kestrow-service[812]: \xff bye\n", false},
        {"failed", answered("partial", 1), "partial\n-- kestrow-diagnostics: journalctl ended with exit status 1 --\n", false},
        {"killed", with("one\n", [](sys::BoundedRun& r) { r.status = SIGKILL; }),
         "one\n-- kestrow-diagnostics: journalctl was ended by signal 9 --\n", false},
        {"hung", with("one\n", [](sys::BoundedRun& r) { r.timed_out = true; }),
         "one\n-- kestrow-diagnostics: journalctl did not finish within 5 s --\n", false},
        {"too much", with("x\nx", [](sys::BoundedRun& r) { r.too_much = true; }),
         "x\nx\n-- kestrow-diagnostics: journalctl said more than 8 MiB; the rest is left out --\n", false},
        {"output held", with("one\n", [](sys::BoundedRun& r) { r.status = 0; r.output_held = true; }),
         "one\n-- kestrow-diagnostics: journalctl ended, but something it started kept its output open --\n", false},
        {"output held, failed", with("one", [](sys::BoundedRun& r) { r.status = 3 << 8; r.output_held = true; }),
         "one\n-- kestrow-diagnostics: journalctl ended, but something it started kept its output open (exit status 3) --\n",
         false},
        {"missing", with("", [](sys::BoundedRun& r) { r.error = sys::Error::from_os(ENOENT); }),
         "-- kestrow-diagnostics: journalctl could not be run: No such file or directory --\n", false},
        {"short of memory", answered("half a li"), "half a li\n-- kestrow-diagnostics: not enough memory to gather the journal --\n",
         true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        const sys::StreamedRunner run = [&](const std::vector<std::string>& argv, milliseconds limit, std::size_t max,
                                       const sys::TextSink& on_output) {
            asked = argv;
            // The budget is 10 s here, so it is the limit for one child, 5 s, that applies.
            EXPECT_EQ(limit, CHILD_TIME_LIMIT);
            EXPECT_EQ(max, MAX_JOURNAL_BYTES);
            // In two pieces, as a pipe may hand it on.
            on_output(std::string_view(c.run.output).substr(0, 3));
            // `substr` throws when its start lies past the end, so the start is capped at the
            // size: the empty output of "missing" then gives two empty pieces.
            on_output(std::string_view(c.run.output).substr(std::min<std::size_t>(3, c.run.output.size())));
            // Thrown after both pieces were handed on: what came has to stay in the entry, with
            // the closing line after it.
            if (c.short_of_memory) throw std::bad_alloc();
            sys::BoundedRun rest = c.run;
            // The output has already gone through `on_output`, so the result tells only how the
            // child ended.
            rest.output.clear();
            return rest;
        };
        milliseconds budget = CHILDREN_TIME_LIMIT;
        std::string entry;
        const std::size_t said =
            service_journal(run, sys::steady_now, budget, [&entry](std::string_view piece) { entry += piece; });
        EXPECT_EQ(entry, c.entry) << c.what;
        // Only the journal's own bytes count, neither the line end put after them nor the closing
        // line: "partial" gives 7.
        EXPECT_EQ(said, c.run.output.size()) << c.what;
        // Without the host name, which system.txt leaves out too.
        EXPECT_EQ(asked, (std::vector<std::string>{"journalctl", "--user", "-u", "kestrow.service", "--no-pager",
                                                   "--no-hostname", "-o", "short-iso-precise", "-n", "1000"}));
    }
    // No time left: journalctl is not asked at all.
    milliseconds none{0};
    std::string entry;
    const sys::StreamedRunner never = [](const std::vector<std::string>&, milliseconds, std::size_t,
                                         const sys::TextSink&) {
        ADD_FAILURE() << "journalctl was asked without time";
        // ADD_FAILURE records the failure but does not leave the function, so a value is still
        // needed.
        return sys::BoundedRun{};
    };
    // The result is 0 although a closing line is written, since nothing came from journalctl.
    EXPECT_EQ(service_journal(never, sys::steady_now, none, [&entry](std::string_view piece) { entry += piece; }), 0u);
    EXPECT_EQ(entry, "-- kestrow-diagnostics: no time was left to ask journalctl --\n");
}

// The children share one budget, timed by the facts' clock: what each took
// is taken from it, the next gets at most what is left, and once it is
// spent the rest are not asked. The clock moves only as the fake children
// say they took time, so nothing here waits.
TEST(SystemFacts, ChildrenShareOneBudget) {
    testing_support::TempDir dir;
    auto sources = full_sources(dir, {});
    std::chrono::steady_clock::time_point now{};
    // Holds `now` by reference, so the clock follows each step that `child` makes.
    sources.clock = [&now] { return now; };
    std::vector<long long> limits;  // in ms, each child's
    // A child that answers after `took`, or else hangs until it is killed at its limit.
    const auto child = [&](milliseconds limit, std::optional<milliseconds> took) {
        limits.push_back(limit.count());
        // A child that hangs uses up its whole limit, and that is what the budget has to lose.
        now += took.value_or(limit);
        if (took) return answered("systemd 252\n");
        sys::BoundedRun hung;
        hung.timed_out = true;
        return hung;
    };
    sources.run = [&](const std::vector<std::string>& argv, milliseconds limit, std::size_t) {
        // The version call takes 2.5 s, and the call for the unit hangs.
        return child(limit, argv[1] == "--version" ? std::optional<milliseconds>(2500) : std::nullopt);
    };
    const sys::StreamedRunner journal = [&](const std::vector<std::string>&, milliseconds limit, std::size_t,
                                            const sys::TextSink&) { return child(limit, std::nullopt); };
    milliseconds budget = CHILDREN_TIME_LIMIT;
    const std::string facts = system_facts(sources, budget);
    std::string entry;
    const auto write = [&entry](std::string_view piece) { entry += piece; };
    (void)service_journal(journal, sources.clock, budget, write);
    EXPECT_EQ(budget.count(), 0);
    (void)service_journal(journal, sources.clock, budget, write);
    // The budget goes from 10000 to 7500 after the version call, to 2500 after the unit's call
    // hangs for its 5000, and to 0 after the journal hangs for the 2500 left. The second journal
    // call adds no limit, as it is never started.
    EXPECT_EQ(limits, (std::vector<long long>{5000, 5000, 2500}));
    for (const char* line : {"systemd: systemd 252\n",
                             "kestrow.service LoadState: unknown (systemctl --user show did not finish within 5 s)\n"})
        EXPECT_NE(facts.find(line), std::string::npos) << line << "\nin:\n" << facts;
    // The time named is the limit that the child really got, 2.5 s here, and not the usual 5 s.
    EXPECT_EQ(entry,
              "-- kestrow-diagnostics: journalctl did not finish within 2.5 s --\n"
              "-- kestrow-diagnostics: no time was left to ask journalctl --\n");
}

// Facts that cannot be gathered for lack of memory leave one line that says
// so, not a report lost.
TEST(SystemFacts, ShortOfMemoryTheEntrySaysSo) {
    testing_support::TempDir dir;
    auto sources = full_sources(dir, {});
    sources.processes = []() -> std::vector<sys::ProcessEntry> { throw std::bad_alloc(); };
    // Memory runs short at two points: while the sources are being asked, and while they are being
    // made, before there are any to ask.
    for (const auto& make : std::vector<std::function<FactSources()>>{
             [&] { return sources; }, []() -> FactSources { throw std::bad_alloc(); }}) {
        milliseconds budget = CHILDREN_TIME_LIMIT;
        std::string entry;
        write_system_facts(make, budget, [&entry](std::string_view piece) { entry += piece; });
        // The whole entry is compared: with the first maker other sources do answer, yet none of
        // their facts is written beside this line.
        EXPECT_EQ(entry, "system facts: unknown (not enough memory to gather them)\n");
    }
    milliseconds budget = CHILDREN_TIME_LIMIT;
    std::string entry;
    write_system_facts([&] { return full_sources(dir, {}); }, budget, [&entry](std::string_view piece) { entry += piece; });
    // The call above took its children's time from the budget, so it is refilled for both calls to
    // start alike.
    budget = CHILDREN_TIME_LIMIT;
    EXPECT_EQ(entry, system_facts(full_sources(dir, {}), budget));
}

// The closing line counts the journal only when journal.txt holds some of it.
TEST(ServiceJournal, OnlyLinesOfTheJournalCount) {
    // Blank lines and lines of the "-- ... --" kind, whether journalctl's or this tool's, do not
    // count as journal. One other line is enough, even an unfinished one: "started" after a boot
    // marker, or "partial" before a closing line.
    const struct {
        const char* text;
        bool lines;
    } cases[] = {
        {"2026-12-18T08:49:58.123456+0000 kestrow-service[812]: bye\n", true},
        {"-- Boot 1a2b --\nstarted\n", true},
        {"partial\n-- kestrow-diagnostics: journalctl ended with exit status 1 --\n", true},
        {"", false},
        {"\n\n", false},
        {"-- No entries --\n", false},
        {"-- kestrow-diagnostics: journalctl ended with exit status 1 --\n", false},
        {"-- kestrow-diagnostics: journalctl did not finish within 5 s --\n", false},
        {"-- kestrow-diagnostics: journalctl could not be run: No such file or directory --\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(holds_journal_lines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace diagnostic
