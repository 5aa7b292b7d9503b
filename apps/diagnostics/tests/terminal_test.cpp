// What a person at a terminal sees: a status line while the program waits
// or packs, hints after the common failures, and a closing line; every
// line of standard output whole, and nothing of it off a terminal.
#include <optional>
#include <cctype>
#include <filesystem>
#include <functional>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bounded_text.h"
#include "checks/settings/templates.h"
#include "console/status_text.h"
#include "hold.h"
#include "http_server.h"
#include "skip.h"
#include "terminal.h"
#include "world.h"
#include "zip_reader.h"

namespace {

using testing_support::entry_data;
using testing_support::render_terminal;
using testing_support::run_on_terminal;
using testing_support::World;

/// The lines a terminal shows, each wrapped hint, summary or closing line
/// joined again: a line that starts with two blanks goes on the one before.
std::vector<std::string> screen(std::string_view bytes) {
    std::vector<std::string> lines;
    for (auto& line : render_terminal(bytes)) {
        if (line.rfind("  ", 0) == 0 && !lines.empty()) {
            lines.back() += " " + line.substr(line.find_first_not_of(' '));
        } else {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

/// The lines again as one text, for a bounded excerpt in a failure message.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

/// A numbered item of the held hints ("3. Start it ..."): its text, else none.
std::optional<std::string> numbered_item(const std::string& line) {
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    if (digits == 0 || line.compare(digits, 2, ". ") != 0) return std::nullopt;
    return line.substr(digits + 2);
}

/// Whether a line is advice for the person, not standard output's nor the closing line.
bool is_advice(const std::string& line) {
    return line.rfind("Hint: ", 0) == 0 || line == "What to do next:" || numbered_item(line).has_value() ||
           line.find(" checks failed: ") != std::string::npos || line.rfind("All 10 checks passed.", 0) == 0;
}

/// Whether a line is the closing line: the report and what it holds, or that none was written.
bool is_closing(const std::string& line) {
    return line.rfind("The report is ", 0) == 0 || line.rfind("No report was written: ", 0) == 0 ||
           line.rfind("No new report was written: ", 0) == 0;
}

/// The screen without the advice lines: what standard output put there, and the closing line.
std::vector<std::string> without_hints(std::vector<std::string> lines) {
    lines.erase(std::remove_if(lines.begin(), lines.end(), is_advice), lines.end());
    return lines;
}

/// How often the screen shows a hint that starts with `start` ("Hint: ..."):
/// as it is under its check, or as a numbered item of the held ones.
std::size_t times_shown(const std::vector<std::string>& lines, const std::string& start, bool whole = true) {
    const std::string held = start.rfind("Hint: ", 0) == 0 ? start.substr(6) : start;
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        const auto item = numbered_item(l);
        const std::string text = item ? *item : l.rfind("Hint: ", 0) == 0 ? l.substr(6) : std::string();
        return whole ? text == held : text.rfind(held, 0) == 0 && !text.empty();
    }));
}

bool shows(const std::vector<std::string>& lines, const std::string& line) { return times_shown(lines, line) > 0; }

bool shows_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> terminal_env(const World& world) {
    auto env = world.environment();
    env.push_back("TERM=xterm-256color");
    return env;
}

/// The product's service, answering its ping at once, or, while held, only
/// once the test lets it: a wait that lasts until the test has seen what
/// the terminal shows of it, however fast or slow the machine.
class HeldService {
public:
    /// None when port 24802 on 127.0.0.1 is taken.
    static std::unique_ptr<HeldService> start() {
        auto service = std::make_unique<HeldService>();
        try {
            service->server_ = std::make_unique<testing_support::HttpServer>(
                [held = service.get()](const testing_support::HttpRequest&) {
                    if (const auto latch = held->current()) latch->wait();
                    return testing_support::http_reply(200, "OK", "", "pong");
                },
                24802);
        } catch (const std::exception&) {
            return nullptr;
        }
        return service;
    }
    ~HeldService() {
        release();
        server_.reset();
    }
    /// The next pings wait for `release`.
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        latch_ = std::make_shared<testing_support::Latch>();
    }
    void release() {
        std::shared_ptr<testing_support::Latch> latch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            latch.swap(latch_);
        }
        if (latch) latch->open();
    }

private:
    std::shared_ptr<testing_support::Latch> current() {
        std::lock_guard<std::mutex> lock(mutex_);
        return latch_;
    }
    std::mutex mutex_;
    std::shared_ptr<testing_support::Latch> latch_;
    std::unique_ptr<testing_support::HttpServer> server_;
};

/// A fake program that waits at `gate` until the test releases it.
std::string waits_at(const testing_support::FifoGate& gate) { return "read _ < '" + gate.path() + "'\n"; }

/// Log text of `mib` MiB, varied as logs are.
std::string log_text(int mib) {
    std::string block;
    while (block.size() < (1u << 20))
        block += "2026-12-16 18:00:00.123 INFO [worker-" + std::to_string(block.size() % 97) + "] request " +
                 std::to_string(block.size() * 2654435761u) + " served in " + std::to_string(block.size() % 1013) + " ms\n";
    std::string text;
    for (int i = 0; i < mib; ++i) text += block;
    return text;
}

/// Where `name` stands in the listing of `directory`, counting from 1 (0: absent).
std::size_t listing_position(const std::string& directory, const std::string& name) {
    std::size_t position = 0;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string found = entry->d_name;
        if (found == "." || found == "..") continue;
        ++position;
        if (found == name) {
            ::closedir(listing);
            return position;
        }
    }
    ::closedir(listing);
    return 0;
}

// A child that the report's facts wait for is named on the status line,
// whether the main thread runs it (journalctl) or the facts' own thread
// does (dpkg-query, started while the logs are packed); the fake waits
// until the test has seen the line.
TEST(Terminal, CollectingFactsShowsWhatItWaitsFor) {
    const struct {
        const char* child;
        const char* line;
        const char* entry;  // whose text shows the child's answer was taken, not a time-out
    } rows[] = {
        {"journalctl", "\rAsking journalctl for the service's journal (1 of 5 s)\x1b[K", "journal.txt"},
        {"dpkg-query", "\rAsking dpkg-query for Kestrow's package (1 of 5 s)\x1b[K", "system.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.child);
        World world;
        world.documents();
        testing_support::FifoGate gate(world.path("gate"));
        testing_support::write_file(world.bin() + "/" + row.child, "#!/bin/sh\n" + waits_at(gate));
        ::chmod((world.bin() + "/" + row.child).c_str(), 0755);
        const auto run = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false, 100,
                                         {row.line, 0, [&] { gate.release(); }});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.terminal.find(row.line), std::string::npos) << testing_support::excerpt(run.terminal);
        EXPECT_EQ(run.out.find("journal"), std::string::npos);
        EXPECT_EQ(entry_data(world.archive(), row.entry).find("did not finish"), std::string::npos);
    }
}

TEST(Terminal, SlowPingShowsWhatItWaitsFor) {
    const auto service = HeldService::start();
    if (!service) KESTROW_SKIP("port 24802 on 127.0.0.1 is taken: the product's ping cannot be served here");
    World world;
    world.documents();
    const auto plain = world.run({}, {"TERM=xterm-256color"});
    const std::string waiting = "\rWaiting for Kestrow's service (1 of 30 s)\x1b[K";
    service->hold();
    const auto run = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false, 100,
                                     {waiting, 0, [&] { service->release(); }});
    EXPECT_EQ(run.exit_code, 0);
    // Standard output is the same byte for byte, and standard error off a terminal holds nothing.
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(run.terminal.find(waiting), std::string::npos) << testing_support::excerpt(run.terminal);
    // A terminal without cursor controls hears of the wait once, in a plain
    // line, while it lasts: the service answers once the line has shown.
    auto dumb = world.environment();
    dumb.push_back("TERM=dumb");
    const std::string plain_line = "Waiting for Kestrow's service (at most 30 s) ...";
    service->hold();
    const auto plain_terminal = run_on_terminal({world.program()}, dumb, /*stdout_on_terminal=*/false, 100,
                                                {plain_line, 0, [&] { service->release(); }});
    EXPECT_EQ(plain_terminal.out, plain.out);
    EXPECT_EQ(plain_terminal.terminal.find('\x1b'), std::string::npos) << testing_support::excerpt(plain_terminal.terminal);
    const auto plain_lines = screen(plain_terminal.terminal);
    EXPECT_EQ(std::count(plain_lines.begin(), plain_lines.end(), plain_line), 1)
        << testing_support::excerpt(plain_terminal.terminal);
    // Once erased, only the hints and the closing line stay on the screen.
    const auto shown = without_hints(screen(run.terminal));
    ASSERT_EQ(shown.size(), 1u) << testing_support::excerpt(run.terminal);
    EXPECT_EQ(shown[0], "The report is incomplete (" +
                            diagnostic::human_size(testing_support::read_file(world.archive()).size()) +
                            "). It holds no logs (there is no log directory), no settings files (no "
                            "db.json; no local.json; no kestrow.conf), facts about this system, but no lines of "
                            "the service's journal. Send " + world.archive() + " to Kestrow support even so; this "
                            "tool sends nothing itself. It holds what is private: paths with your user name.");
}

// The packing of a log is held at its open until the test has seen its
// status line, which then goes as every other line comes.
TEST(Terminal, PackingShowsProgressAndEveryLineStaysWhole) {
    World world;
    world.documents();
    testing_support::make_dirs(world.log_dir());
    const std::string big = world.log_dir() + "/big.log";
    const std::string text = log_text(8);
    testing_support::write_file(big, text);
    testing_support::write_file(world.log_dir() + "/small.log", "one line\n");
    const auto plain = world.run();
    ASSERT_EQ(plain.exit_code, 0);
    // Both streams on one terminal, as a person runs it.
    const std::string counted =
        "%, " + std::to_string(listing_position(world.log_dir(), "big.log")) + "/5 files, ";
    testing_support::OpenHold hold(big, world.path("gate"));
    auto env = terminal_env(world);
    for (auto& entry : hold.environment()) env.push_back(entry);
    const auto run = run_on_terminal({world.program()}, env, /*stdout_on_terminal=*/true, 100,
                                     {" MiB: logs/big.log\x1b[K", 0, [&] { hold.release(); }});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.terminal.find("\rPacking "), std::string::npos) << testing_support::excerpt(run.terminal);
    EXPECT_NE(run.terminal.find(counted), std::string::npos) << counted << "\n" << testing_support::excerpt(run.terminal);
    EXPECT_NE(run.terminal.find(" MiB: logs/big.log\x1b[K"), std::string::npos);
    EXPECT_TRUE(testing_support::same_bytes(entry_data(world.archive(), "logs/big.log"), text));
    // What stays on the screen is standard output line by line, with the
    // closing line after the line that names the report.
    auto shown = without_hints(screen(run.terminal));
    const auto expected = lines_of(plain.out);
    ASSERT_EQ(shown.size(), expected.size() + 1) << testing_support::excerpt(run.terminal);
    const std::size_t closing = expected.size();  // the last line, after "Diagnostic finished"
    EXPECT_EQ(shown[closing].rfind("The report is ", 0), 0u) << shown[closing];
    shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(closing));
    EXPECT_EQ(shown, expected);
}

// Many small logs, packed by the workers in batches, with a subdirectory
// and a dangling link among them: standard output is the same byte for
// byte through a pipe, into a file and on a terminal, and the lines about
// the two odd entries come where the listing puts them.
TEST(Terminal, ManySmallLogsPrintTheSameEverywhere) {
    World world;
    world.documents();
    testing_support::make_dirs(world.log_dir());
    for (int i = 0; i < 1500; ++i) {
        std::string text;
        while (text.size() < 2000) text += "2026-12-17 04:" + std::to_string(i % 60) + " sync " + std::to_string(text.size() * 7919 + i) + "\n";
        testing_support::write_file(world.log_dir() + "/l" + std::to_string(i) + ".log", text);
    }
    testing_support::make_dirs(world.log_dir() + "/dir.log");
    ASSERT_EQ(::symlink("nowhere", (world.log_dir() + "/gone.log").c_str()), 0);
    // The two lines they must give, in the order the directory lists them.
    std::vector<std::string> odd_lines;
    DIR* listing = ::opendir(world.log_dir().c_str());
    ASSERT_NE(listing, nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name, path = world.log_dir() + "/" + name;
        if (name == "dir.log") odd_lines.push_back("Can't read file " + path);
        if (name == "gone.log") odd_lines.push_back("File " + path + " doesn't exist");
    }
    ::closedir(listing);

    const auto piped = world.run();
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    std::vector<std::string> found;
    for (const auto& line : lines_of(piped.out))
        if (line.find(world.log_dir()) != std::string::npos) found.push_back(line);
    EXPECT_EQ(found, odd_lines) << piped.out;

    const auto into_file = world.shell("exec \"$0\" >\"$HOME/out.txt\"");
    EXPECT_EQ(into_file.exit_code, 0);
    EXPECT_EQ(testing_support::read_file(world.home() + "/out.txt"), piped.out);

    const auto err_on_terminal = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false);
    EXPECT_EQ(err_on_terminal.out, piped.out);

    const auto both_on_terminal = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/true);
    auto shown = without_hints(screen(both_on_terminal.terminal));
    const auto expected = lines_of(piped.out);
    ASSERT_EQ(shown.size(), expected.size() + 1);
    const std::size_t closing = expected.size();  // the closing line comes last, after "Diagnostic finished"
    EXPECT_EQ(shown[closing].rfind("The report is ", 0), 0u) << shown[closing];
    shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(closing));
    EXPECT_EQ(shown, expected);
}

// Without cursor controls there is no status line, but hints are plain
// lines that any terminal shows.
TEST(Terminal, NoStatusLineOnADumbOrUnknownTerminal) {
    World world;
    // systemctl waits until the plain terminal's one line has shown: long
    // past the time a status line would have drawn where cursor controls work.
    const std::string plain = "Asking systemctl --user about kestrow.service; Ctrl-C stops the run ...";
    for (const char* term : {"TERM=dumb", "TERM=", "TERM=no-such-terminal", "TERM=../x/xterm"}) {
        testing_support::FifoGate gate(world.path("gate"));
        world.systemctl(waits_at(gate));
        auto env = world.environment();
        env.push_back(term);
        const auto run = run_on_terminal({world.program()}, env, /*stdout_on_terminal=*/false, 100,
                                         {plain, 0, [&] { gate.release(); }});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.terminal.find('\x1b'), std::string::npos) << term << testing_support::excerpt(run.terminal);
        EXPECT_EQ(run.terminal.find("\r1 s"), std::string::npos) << term << testing_support::excerpt(run.terminal);  // no redraws
        const auto shown = screen(run.terminal);
        EXPECT_FALSE(shown.empty()) << term;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), plain), 1) << term << testing_support::excerpt(run.terminal);
        for (const auto& line : shown)
            EXPECT_TRUE(is_advice(line) || line == plain || is_closing(line)) << term << ": " << line;
    }
}

/// The hints that a run on a terminal shows, and its standard output
/// against that of a run with no terminal, which must match byte for byte
/// and leave standard error empty.
std::vector<std::string> hints_of(const World& world, int uid = -1) {
    testing_support::RunOptions as;
    as.uid = uid;
    if (uid >= 0) world.give_home_to(uid);
    const auto piped = world.run({}, {}, as);
    const auto run = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false, 100, {}, uid);
    EXPECT_EQ(run.out, piped.out);
    EXPECT_EQ(piped.err, "");
    return screen(run.terminal);
}

// Every failed check gives one next step on a terminal, unless a cause
// found by another check explains it, and nothing new off a terminal.
TEST(Terminal, AHintUnderEveryFailedCheck) {
    const int user = testing_support::ordinary_user_if_root();
    World world;
    world.documents();
    const std::string db = world.config_dir() + "/db.json", local = world.config_dir() + "/local.json";
    testing_support::write_file(db, "{\n  \"version\": {,\n}");
    testing_support::write_file(local, "{\"version\": \"6\"}");
    world.systemctl("echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n");
    const bool port_free = !testing_support::loopback_port_in_use(24802);
    auto shown = hints_of(world, user);
    const std::string folded = port_free ? " That is also why no kestrow-core runs and nothing answers the ping."
                                         : " That is also why no kestrow-core runs.";
    const std::vector<std::string> first_run = {
        "Hint: none of Kestrow's programs is in " + world.install() +
            ", where they are looked for: the directory of this program's real path. Install kestrow-diagnostics in "
            "the directory that holds Kestrow's programs (man kestrow-diagnostics, WHERE TO INSTALL), or install "
            "Kestrow.",
        "Hint: systemctl --user reached no systemd user manager for this user (it ended with a failure). Run "
        "kestrow-diagnostics as the desktop user, inside their graphical session: not through sudo, su or a plain "
        "ssh login." + folded,
        "Hint: " + db + " is damaged: it is not valid JSON, so Kestrow cannot read its settings. Restore it from a "
        "backup, or move it away (mv " + db + " " + db + ".old) and start Kestrow, which writes a fresh one with its "
        "default settings. (The JSON reader says: at line 2, column 15: syntax error while parsing object key - "
        "unexpected ','; expected string literal.)",
        "Hint: in " + local + ", version is a string where a number is expected; ips is missing (an object is "
        "expected); myId is missing (a string is expected); and 8 more.",
    };
    for (const auto& hint : first_run) EXPECT_TRUE(shows(shown, hint)) << hint << "\n" << testing_support::excerpt(joined_lines(shown));
    // What follows from the missing user manager is folded into its hint.
    EXPECT_EQ(times_shown(shown, "Hint: no process named kestrow-core", false), 0u);
    EXPECT_EQ(times_shown(shown, "Hint: nothing listens on", false), 0u);
    // Each hint once, however many checks share it (the four programs).
    EXPECT_EQ(times_shown(shown, first_run[0]), 1u);

    // A unit that is loaded but stopped, a member missing, a service that answers 500.
    std::string without_mouse = diagnostic::DB_TEMPLATE;
    const auto mouse = without_mouse.find("\"mouse\"");
    ASSERT_NE(mouse, std::string::npos);
    without_mouse.replace(mouse, 7, "\"mice\"");
    testing_support::write_file(db, without_mouse);
    world.systemctl("printf 'LoadState=loaded\\nActiveState=failed\\n'\n");
    std::unique_ptr<testing_support::HttpServer> service;
    if (port_free)
        service = std::make_unique<testing_support::HttpServer>(
            [](const testing_support::HttpRequest&) { return testing_support::http_reply(500, "Internal Server Error", "", ""); },
            24802);
    shown = hints_of(world, user);
    EXPECT_TRUE(shows(shown, "Hint: kestrow.service failed. journalctl --user -u kestrow.service shows "
                             "why; then start it again: systemctl --user start kestrow.service. That is also why "
                             "no kestrow-core runs."));
    EXPECT_TRUE(shows(shown, "Hint: in " + db + ", data.mouse is missing (an object is expected)."));
    if (service) {
        // The unit failed and no kestrow-core runs: the answer is another
        // program's, this test's own, which the user run as may not see.
        const std::string taken = "Hint: Kestrow's port is taken: ";
        EXPECT_TRUE(shows(shown, user >= 0 ? taken + "another user's program answers on 127.0.0.1:24802, not "
                                                     "Kestrow's service, which does not run. Find it with sudo ss "
                                                     "-ltnp 'sport = :24802', stop it, then start Kestrow's service."
                                           : taken))
            << testing_support::excerpt(joined_lines(shown));
        EXPECT_EQ(times_shown(shown, taken, false), 1u);
        EXPECT_EQ(times_shown(shown, "Hint: the service answered", false), 0u);
    }

    world.systemctl("printf 'LoadState=not-found\\nActiveState=inactive\\n'\n");
    shown = hints_of(world, user);
    // The server above still answers: only the process follows from the missing unit.
    EXPECT_TRUE(shows(shown, "Hint: systemd finds no unit file for kestrow.service (LoadState=not-found), so "
                             "Kestrow's service is not installed for this user. Reinstall Kestrow: its unit file "
                             "belongs in ~/.config/systemd/user/ or /usr/lib/systemd/user/; then run systemctl "
                             "--user daemon-reload. That is also why no kestrow-core runs."))
        << testing_support::excerpt(joined_lines(shown));
    if (!port_free) KESTROW_SKIP("port 24802 on 127.0.0.1 is taken: the ping's hints were not checked");
}

TEST(Terminal, HintsAfterTheReportCannotBeMade) {
    World world;
    // A Documents directory that is named but missing.
    world.documents("Documents", /*make=*/false);
    const auto run = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false);
    EXPECT_EQ(run.exit_code, 1);
    const auto shown = screen(run.terminal);
    // The designed line, then what to do (held, as standard output is no
    // terminal), the summary, and last that no report exists and the step
    // that makes one possible.
    const auto error = std::find(shown.begin(), shown.end(), "Can't create report " + world.archive());
    ASSERT_NE(error, shown.end()) << testing_support::excerpt(run.terminal);
    const auto heading = std::find(shown.begin(), shown.end(), "What to do next:");
    EXPECT_TRUE(heading > error) << testing_support::excerpt(run.terminal);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2].rfind("9 of 10 checks failed: ", 0), 0u) << shown[shown.size() - 2];
    EXPECT_EQ(shown.back(), "No report was written: your Documents directory " + world.home() +
                                "/Documents does not exist (No such file or directory). Create it: mkdir -p " +
                                world.home() + "/Documents, then run it again.");
}

// Each of the four reasons for no Documents directory has its own remedy,
// in the last line; root is told to run the tool as themselves instead.
TEST(Terminal, WhyThereIsNoDocumentsDirectory) {
    if (::geteuid() != 0) KESTROW_SKIP("needs root to run as another user and as root");
    constexpr int kUser = 61234;
    World world;
    const std::string file = world.home() + "/.config/user-dirs.dirs";
    const std::string line = "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"";
    const std::string none = "No report was written: ";
    const struct {
        const char* what;
        const char* content;  // none: no file
        std::string last;
    } cases[] = {
        {"no file", nullptr,
         none + "nothing names your Documents directory (there is no " + file + "). Write that file: "
         "xdg-user-dirs-update (package xdg-user-dirs), then run it again."},
        {"no line", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n",
         none + "your Documents directory is not named in " + file + ". Add the line " + line + " to it, then run it "
         "again."},
        {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Documents\n",
         none + "your Documents directory is named without double quotes in " + file + ", so it is not used. Write "
         "its line as " + line + ", then run it again."},
        {"a tilde", "XDG_DOCUMENTS_DIR=\"~/Documents\"\n",
         none + "your Documents directory is named in a way that is not understood in " + file + " (only "
         "\"$HOME/...\" or an absolute path, not ~ or a relative path; \"$HOME/\" alone turns it off). Write its "
         "line as " + line + ", then run it again."},
    };
    for (const auto& c : cases) {
        ::unlink(file.c_str());
        if (c.content != nullptr) testing_support::write_file(file, c.content);
        world.give_home_to(kUser);
        const auto run = run_on_terminal({world.program()}, terminal_env(world), false, 100, {}, kUser);
        EXPECT_NE(run.out.find("Error: Can't save report because home dir not found!\n"), std::string::npos) << c.what;
        const auto shown = screen(run.terminal);
        ASSERT_FALSE(shown.empty()) << c.what;
        EXPECT_EQ(shown.back(), c.last) << c.what << "\n" << testing_support::excerpt(run.terminal);
    }
    const auto as_root = run_on_terminal({world.program()}, terminal_env(world), false);
    const auto shown = screen(as_root.terminal);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), none + "as root, it looks for a Documents directory in root's home. Run it again as "
                                   "yourself, without sudo: kestrow-diagnostics");
}

// Ctrl-C while the ping is awaited or the report is packed: the status line
// goes with the program, which ends by the signal and keeps the last report.
// Each step is held (the service's answer, the log's open) until the signal
// has been sent.
TEST(Terminal, CtrlCLeavesACleanScreenAndTheLastReport) {
    const auto service = HeldService::start();
    if (!service) KESTROW_SKIP("port 24802 on 127.0.0.1 is taken: the product's ping cannot be served here");
    World world;
    world.documents();
    const std::string earlier = "the report of an earlier run";
    testing_support::write_file(world.archive(), earlier);
    testing_support::make_dirs(world.log_dir());
    const std::string big = world.log_dir() + "/big.log";
    testing_support::write_file(big, log_text(8));
    for (const bool during_ping : {true, false}) {
        const std::string during = during_ping ? "Waiting for Kestrow's service (" : "MiB: logs/big.log";
        std::optional<testing_support::OpenHold> hold;
        auto env = terminal_env(world);
        if (during_ping) {
            service->hold();
        } else {
            hold.emplace(big, world.path("gate"));
            for (auto& entry : hold->environment()) env.push_back(entry);
        }
        const auto run = run_on_terminal({world.program()}, env, /*stdout_on_terminal=*/true, 100, {during, SIGINT});
        service->release();
        if (hold) hold->release();
        hold.reset();
        ::unlink(world.path("gate").c_str());
        EXPECT_EQ(run.signal, SIGINT) << during << "\n" << testing_support::excerpt(run.terminal);
        const auto shown = screen(run.terminal);
        for (const auto& line : shown) {
            EXPECT_EQ(line.find("Waiting"), std::string::npos) << during << ": " << line;
            EXPECT_EQ(line.find("Packing"), std::string::npos) << during << ": " << line;
        }
        // One last line says that the report in Documents is not this run's.
        ASSERT_FALSE(shown.empty()) << during;
        EXPECT_EQ(shown.back().rfind("Stopped: no new report was written. " + world.archive() + " is an earlier one, from 20", 0), 0u)
            << during << ": " << shown.back();
        EXPECT_NE(shown.back().find(", without this run. Run it again and let it finish."), std::string::npos)
            << shown.back();
        EXPECT_TRUE(testing_support::same_bytes(testing_support::read_file(world.archive()), earlier)) << during;
        EXPECT_EQ(testing_support::pending_files(world.home() + "/Documents"), std::set<std::string>()) << during;
    }
}

// Ctrl-C while this run's report is renamed over the earlier one: the
// signal waits out the rename, and then the line it leaves says that the
// report in place is this run's, which it is, whole. The signal is sent
// from inside the rename (by the preloaded library), so it comes there
// whatever the machine's speed.
TEST(Terminal, CtrlCDuringTheRenameSaysTheReportIsSaved) {
    World world;
    world.documents();
    testing_support::write_file(world.archive(), "the report of an earlier run");
    const std::string log = "one line of this run's log\n";
    testing_support::make_dirs(world.log_dir());
    testing_support::write_file(world.log_dir() + "/this.log", log);
    const testing_support::SignalAtRename signal(world.archive(), SIGINT);
    auto env = terminal_env(world);
    for (auto& entry : signal.environment()) env.push_back(entry);
    const auto run = run_on_terminal({world.program()}, env, /*stdout_on_terminal=*/false);
    EXPECT_EQ(run.signal, SIGINT) << testing_support::excerpt(run.terminal);
    const auto shown = screen(run.terminal);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Stopped after this run's report was saved: send " + world.archive() + " to Kestrow support.")
        << testing_support::excerpt(run.terminal);
    for (const auto& line : shown) EXPECT_EQ(line.find("no new report"), std::string::npos) << line;
    const auto entries = testing_support::read_zip(world.archive());
    EXPECT_EQ(testing_support::entry_names(entries),
              (std::vector<std::string>{"diagnostic.txt", "logs/", "logs/this.log", "system.txt", "journal.txt",
                                        "summary.json"}));
    EXPECT_EQ(testing_support::entry_data(world.archive(), "logs/this.log"), log);
    EXPECT_EQ(testing_support::pending_files(world.home() + "/Documents"), std::set<std::string>());
}

// A file name that holds terminal controls is shown with them escaped, on
// both streams, and kept as it is inside the archive.
TEST(Terminal, ControlsInANameNeverReachTheTerminal) {
    World world;
    world.documents();
    const std::string evil = "esc-\x1b]0;pwned\x07-\x1b[31mred\nline\x7f\xC2\x9B.log";
    const std::string shown_evil = "esc-\\x1b]0;pwned\\x07-\\x1b[31mred\\x0aline\\x7f\\u009b.log";
    testing_support::make_dirs(world.log_dir() + "/" + evil);  // a directory: its name reaches standard output
    testing_support::write_file(world.log_dir() + "/a" + evil, "a log\n");
    const auto piped = world.run();
    EXPECT_NE(piped.out.find("Can't read file " + world.log_dir() + "/" + shown_evil + "\n"), std::string::npos)
        << piped.out;
    for (const char c : piped.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    const auto run = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/true);
    EXPECT_EQ(run.exit_code, 0);
    // The only controls are the status line's own: carriage return, ESC [ K, and line feeds.
    for (std::size_t i = 0; i < run.terminal.size(); ++i) {
        const auto c = static_cast<unsigned char>(run.terminal[i]);
        if (c == '\x1b') EXPECT_EQ(run.terminal.substr(i, 3), "\x1b[K") << i;
        else EXPECT_TRUE(c == '\r' || c == '\n' || c >= 0x20) << "byte " << int(c) << " at " << i;
    }
    EXPECT_EQ(run.terminal.find("\xC2\x9B"), std::string::npos);
    const auto names = testing_support::entry_names(testing_support::read_zip(world.archive()));
    EXPECT_NE(std::find(names.begin(), names.end(), "logs/" + evil), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "logs/a" + evil), names.end());
}

// Entries emptied on the way (here by the file-size limit) get one hint
// with the remedy, and the closing line says the report is incomplete.
TEST(Terminal, AnIncompleteReportSaysSo) {
    World world;
    world.documents();
    std::string noise(1u << 20, '\0');
    std::uint32_t x = 12345;
    for (auto& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);  // does not shrink
    testing_support::write_file(world.log_dir() + "/big.log", noise);
    testing_support::write_file(world.log_dir() + "/small.log", "fits\n");
    // dash counts the limit in blocks of 512 bytes: 256 KiB.
    const auto run = run_on_terminal({"/bin/sh", "-c", "ulimit -f 512; exec \"$0\"", world.program()},
                                     terminal_env(world), /*stdout_on_terminal=*/false);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("Can't write file " + world.log_dir() + "/big.log\n"), std::string::npos) << run.out;
    const auto shown = screen(run.terminal);
    EXPECT_TRUE(shows(shown, "Hint: 1 file is empty in the report (\"Can't write file\" above): the file-size limit "
                             "was reached; raise it (ulimit -f unlimited). Then run again."))
        << testing_support::excerpt(run.terminal);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().rfind("The report is incomplete (", 0), 0u) << shown.back();
}

// The closing line counts what the report holds: "ready" only when nothing
// support needs was left out, and each cause gets its hint.
TEST(Terminal, TheClosingLineCountsWhatTheReportHolds) {
    const int user = testing_support::ordinary_user_if_root();
    const std::string settings_only = "db.json and local.json (no kestrow.conf), facts about this system";
    const std::string settings = settings_only + " and the service's journal";
    const auto journalctl = [](const World& w, const std::string& says) {
        testing_support::write_file(w.bin() + "/journalctl", "#!/bin/sh\nprintf '" + says + "\\n'\n");
        ::chmod((w.bin() + "/journalctl").c_str(), 0755);
    };
    const struct {
        const char* what;
        std::function<void(const World&)> set_up;
        std::string state, holds, hint;  // hint: the start of one it gives, if any
    } cases[] = {
        {"whole", [](const World&) {}, "ready", "2 of 2 logs, " + settings, ""},
        {"no log directory", [](const World& w) { std::filesystem::remove_all(w.log_dir()); }, "incomplete",
         "no logs (there is no log directory), " + settings, "Hint: there is no log directory "},
        {"a subdirectory among the logs", [](const World& w) { testing_support::make_dirs(w.log_dir() + "/old"); },
         "incomplete", "2 of 3 logs (1 could not be read: old), " + settings, "Hint: 1 entry of "},
        {"a journal without entries", [&](const World& w) { journalctl(w, "-- No entries --"); }, "ready",
         "2 of 2 logs, " + settings_only + ", but no lines of the service's journal", ""},
        {"no journalctl", [](const World& w) { ::unlink((w.bin() + "/journalctl").c_str()); }, "ready",
         "2 of 2 logs, " + settings_only + ", but no lines of the service's journal", ""},
    };
    for (const auto& c : cases) {
        World world;
        world.documents();
        journalctl(world, "2026-12-18T08:49:58.123456+0000 kestrow-service[812]: started");
        testing_support::write_file(world.config_dir() + "/db.json", diagnostic::DB_TEMPLATE);
        testing_support::write_file(world.config_dir() + "/local.json", diagnostic::LOCAL_TEMPLATE);
        testing_support::write_file(world.log_dir() + "/a.log", "a\n");
        testing_support::write_file(world.log_dir() + "/b.log", "b\n");
        c.set_up(world);
        if (user >= 0) world.give_home_to(user);
        const auto run = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false, 400,
                                         {}, user);
        EXPECT_EQ(run.exit_code, 0) << c.what;
        EXPECT_EQ(run.out, world.run({}, {}, [&] { testing_support::RunOptions o; o.uid = user; return o; }()).out)
            << c.what;
        const auto shown = screen(run.terminal);
        ASSERT_FALSE(shown.empty()) << c.what;
        const std::string& last = shown.back();
        EXPECT_EQ(last.rfind("The report is " + c.state + " (", 0), 0u) << c.what << ": " << last;
        EXPECT_NE(last.find("). It holds " + c.holds + ". Send "), std::string::npos)
            << c.what << ": " << last;
        if (!c.hint.empty()) {
            EXPECT_EQ(times_shown(shown, c.hint, /*whole=*/false), 1u) << c.what << ": " << testing_support::excerpt(run.terminal);
        }
    }
}

// A log that is the user's own but whose mode forbids reading it needs
// chmod, not the chown that a log of root's needs.
TEST(Terminal, AnUnreadableLogOfYourOwnGetsItsOwnRemedy) {
    const int user = testing_support::ordinary_user_if_root();
    World world;
    world.documents();
    testing_support::write_file(world.log_dir() + "/a.log", "a\n");
    testing_support::write_file(world.log_dir() + "/mine.log", "secret\n");
    if (user >= 0) world.give_home_to(user);
    ASSERT_EQ(::chmod((world.log_dir() + "/mine.log").c_str(), 0), 0);
    const auto run = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false, 400, {}, user);
    EXPECT_EQ(run.exit_code, 0);
    const auto shown = screen(run.terminal);
    EXPECT_EQ(times_shown(shown,
                          "Hint: you may not read 1 log in " + world.log_dir() + " (mine.log), though it is yours, it is "
                          "set to be unreadable (its mode), so it is empty in the report. Let yourself read it (chmod u+r " +
                              world.log_dir() + "/*) and run again."),
              1u)
        << testing_support::excerpt(run.terminal);
    EXPECT_EQ(run.terminal.find("sudo chown"), std::string::npos) << testing_support::excerpt(run.terminal);
    EXPECT_NE(shown.back().find("1 of 2 logs (1 could not be read: mine.log)"), std::string::npos) << shown.back();
}

// The locale decides the alphabet of standard error: ASCII only where it is
// not UTF-8, outside text escaped; standard output is the same either way.
TEST(Terminal, ThePlainLocaleGetsAsciiOnly) {
    World world;
    world.documents();
    testing_support::make_dirs(world.log_dir() + "/B\xC3\xBC" "cher\xE2\x80\xAE" "gol.exe");
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
        auto env = terminal_env(world);
        env.erase(std::remove(env.begin(), env.end(), std::string("LC_ALL=C")), env.end());
        env.push_back(locale);
        const auto run = run_on_terminal({world.program()}, env, /*stdout_on_terminal=*/false);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, world.run().out) << locale;
        const bool ascii = std::string(locale) == "LC_ALL=C";
        const bool any_high = std::any_of(run.terminal.begin(), run.terminal.end(),
                                          [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
        EXPECT_EQ(any_high, !ascii) << locale << testing_support::excerpt(run.terminal);
        const std::string name = ascii ? "B\\u{00FC}cher\\u{202E}gol.exe" : "B\xC3\xBC" "cher\\u{202E}gol.exe";
        EXPECT_NE(run.terminal.find(name), std::string::npos) << locale << testing_support::excerpt(run.terminal);
    }
}

// Characters that reorder or break a line (U+202E, U+2028) in a path show
// as escapes on both streams, and the closing line's command names the real
// path in a form a shell takes back.
TEST(Terminal, FormatCharactersInAPathShowAsEscapes) {
    World world;
    const std::string documents = world.documents("Do\xE2\x80\xAE" "cs\xE2\x80\xA8" "x");
    const std::string shown = world.home() + "/Do\\u{202E}cs\\u{2028}x";
    for (const bool stdout_on_terminal : {false, true}) {
        const auto run = run_on_terminal({world.program()}, terminal_env(world), stdout_on_terminal);
        EXPECT_EQ(run.exit_code, 0);
        for (const std::string& stream : {run.out, run.terminal}) {
            EXPECT_EQ(stream.find("\xE2\x80\xAE"), std::string::npos) << stream;
            EXPECT_EQ(stream.find("\xE2\x80\xA8"), std::string::npos) << stream;
        }
        const auto lines = screen(run.terminal);
        if (stdout_on_terminal)
            EXPECT_TRUE(shows_line(lines, "Report is saved into: " + shown + "/kestrow-diagnostic.zip")) << testing_support::excerpt(run.terminal);
        else
            EXPECT_NE(run.out.find("Report is saved into: " + shown + "/kestrow-diagnostic.zip\n"), std::string::npos)
                << run.out;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("Send $'" + world.home() + "/Do\\xe2\\x80\\xaecs\\xe2\\x80\\xa8x/kestrow-diagnostic.zip' to") !=
                   std::string::npos;
        })) << testing_support::excerpt(run.terminal);
    }
    EXPECT_TRUE(testing_support::read_file(documents + "/kestrow-diagnostic.zip").size() > 0);
}

// Hints and the closing line wrap to the terminal's width (at most 100
// columns) at blanks: joined again, they read as at any other width.
TEST(Terminal, AdviceWrapsToTheWidth) {
    const int user = testing_support::ordinary_user_if_root();
    World world;
    world.documents();
    world.systemctl("printf 'LoadState=not-found\\nActiveState=inactive\\n'\n");  // nothing installed
    if (user >= 0) world.give_home_to(user);
    testing_support::RunOptions as;
    as.uid = user;
    // The commands and paths this world's advice gives; each must show on one line.
    const std::vector<std::string> commands = {"man kestrow-diagnostics", world.archive()};
    // A line wider than the terminal holds one thing that may not be broken,
    // with its punctuation: "(command),".
    const auto one_unit = [&](std::string line) {
        line = line.substr(line.find_first_not_of(' '));
        if (const auto item = numbered_item(line)) line = *item;
        if (line.find(' ') == std::string::npos) return true;
        return std::any_of(commands.begin(), commands.end(), [&](const std::string& command) {
            return line.find(command) != std::string::npos && line.size() <= command.size() + 3;
        });
    };
    std::vector<std::string> wide;
    for (int width : {200, 80, 40, 20}) {
        const auto run =
            run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false, width, {}, user);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, world.run({}, {}, as).out) << width;
        const auto raw = render_terminal(run.terminal);
        for (const auto& line : raw)
            EXPECT_TRUE(diagnostic::display_columns(line) <= std::min(width, 100) || one_unit(line))
                << width << ": " << line;
        const auto joined = screen(run.terminal);
        for (const auto& command : commands) {
            const auto on_one_line = [&](const std::vector<std::string>& lines) {
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const std::string& line) { return line.find(command) != std::string::npos; });
            };
            EXPECT_TRUE(on_one_line(joined)) << command;
            EXPECT_TRUE(on_one_line(raw)) << width << ": " << command << "\n" << testing_support::excerpt(run.terminal);
        }
        if (wide.empty()) wide = joined;
        EXPECT_EQ(joined, wide) << width;
        EXPECT_GT(raw.size(), joined.size()) << width;  // something was wrapped
    }
}

// A manual page that man would not find by name is named by its path.
TEST(Terminal, TheManualPageByItsPathWhenManWouldNotShowIt) {
    const int user = testing_support::ordinary_user_if_root();
    World world;
    world.documents();
    const std::string page = world.path("share/man/man1/kestrow-diagnostics.1");
    const std::string other = world.path("old/man1/kestrow-diagnostics.1");
    testing_support::write_file(page, ".TH KESTROW-DIAGNOSTICS 1\n");
    testing_support::write_file(other, ".TH KESTROW-DIAGNOSTICS 1\n");
    // Nothing of the product here: the one hint names the manual page.
    world.systemctl("printf 'LoadState=not-found\\nActiveState=inactive\\n'\n");
    const std::string asked = world.home() + "/man-was-asked";  // written by the fake man, as the user
    const struct {
        const char* what;
        std::string man;  // the fake man's script; empty: no man at all
        bool by_path;
        bool beside = true;  // the page is installed beside the program
    } cases[] = {
        {"man finds this page", "echo " + page + "\n", false},
        {"man finds no page", "echo 'No manual entry for kestrow-diagnostics' >&2\nexit 16\n", true},
        {"man finds an older installation's page", "echo " + other + "\n", true},
        {"no man on PATH", "", true},
        {"man hangs", "exec /bin/sleep 30\n", true},
        {"man says without end", "while :; do echo " + page + "; done\n", true},  // this page, but unbounded
        {"no page beside the program", "echo " + page + "\n", false, false},
    };
    for (const auto& c : cases) {
        ::unlink(asked.c_str());
        ::unlink((world.bin() + "/man").c_str());
        if (!c.man.empty()) {
            testing_support::write_file(world.bin() + "/man", "#!/bin/sh\n: > " + asked + "\n" + c.man);
            ::chmod((world.bin() + "/man").c_str(), 0755);
        }
        if (!c.beside) ::rename(page.c_str(), (page + ".away").c_str());
        const auto started = std::chrono::steady_clock::now();
        if (user >= 0) world.give_home_to(user);
        const auto run =
            run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false, 400, {}, user);
        const auto took = std::chrono::steady_clock::now() - started;
        if (!c.beside) ::rename((page + ".away").c_str(), page.c_str());
        const auto shown = screen(run.terminal);
        const auto names = [&](const std::string& text) {
            return std::any_of(shown.begin(), shown.end(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
        };
        EXPECT_EQ(names("(man " + page + ", WHERE TO INSTALL)"), c.by_path) << c.what << "\n" << testing_support::excerpt(run.terminal);
        EXPECT_EQ(names("(man kestrow-diagnostics, WHERE TO INSTALL)"), !c.by_path) << c.what;
        // man is asked only when the page lies beside the program, and never for long.
        EXPECT_EQ(::access(asked.c_str(), F_OK) == 0, c.beside && !c.man.empty()) << c.what;
        EXPECT_LT(took, std::chrono::seconds(10)) << c.what;
    }
}

// Arguments change nothing, but a person who typed them learns so.
TEST(Terminal, ArgumentsGetOneLine) {
    World world;
    const auto run = run_on_terminal({world.program(), "--help"}, terminal_env(world), /*stdout_on_terminal=*/false);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(shows(screen(run.terminal),
                      "Hint: kestrow-diagnostics takes no arguments and ignores these; it runs every check and writes "
                      "the report as always. See man kestrow-diagnostics."))
        << testing_support::excerpt(run.terminal);
    EXPECT_EQ(world.run({"--help"}).err, "");
}

}  // namespace

namespace {

/// `env` with LC_ALL set to `locale` instead.
std::vector<std::string> with_locale(std::vector<std::string> env, const std::string& locale) {
    for (auto& entry : env)
        if (entry.rfind("LC_ALL=", 0) == 0) entry = "LC_ALL=" + locale;
    return env;
}

/// Puts the product's programs beside the tool and writes its two settings
/// files as they should be, with one log: an installation with nothing amiss.
void install_product(const World& world) {
    for (const char* program : {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"})
        testing_support::write_file(world.install() + "/" + program, "");
    testing_support::write_file(world.config_dir() + "/db.json", diagnostic::DB_TEMPLATE);
    testing_support::write_file(world.config_dir() + "/local.json", diagnostic::LOCAL_TEMPLATE);
    testing_support::write_file(world.log_dir() + "/kestrow.log", "started\n");
}

}  // namespace

// The everyday situations on a terminal of 80 columns, standard output
// piped: the cause's hint and not the symptoms', the outcome last, and the
// common ones on one screen (14 rows). Standard output is the same byte for
// byte as without a terminal.
TEST(Terminal, EachSituationGetsItsCauseAndEndsInItsOutcome) {
    const int user = testing_support::ordinary_user_if_root();
    const bool port_free = !testing_support::loopback_port_in_use(24802);
    const std::string not_found = "printf 'LoadState=not-found\\nActiveState=inactive\\n'\n";
    const std::string stopped = "printf 'LoadState=loaded\\nActiveState=inactive\\nSubState=dead\\n'\n";
    const std::string failed = "printf 'LoadState=loaded\\nActiveState=failed\\nSubState=failed\\n'\n";
    const struct {
        const char* what;
        bool as_root;
        std::function<void(const World&)> set_up;
        std::vector<std::string> given;   // the hints' starts, in order
        std::vector<std::string> folded;  // starts of hints that must not show
        std::string last;                 // the last line's start
        std::size_t most_rows;
        bool needs_port = false;
    } cases[] = {
        {"sudo", true, [&](const World& w) { w.systemctl("exit 1\n"); },
         {"this runs as root (through sudo, say)"},
         {"none of Kestrow's programs", "systemctl --user reached no", "no process named", "nothing listens",
          "Kestrow has not written its settings", "Kestrow is not installed"},
         "No report was written: as root, it looks for a Documents directory in root's home. Run it again as "
         "yourself, without sudo: kestrow-diagnostics",
         14},
        {"nothing installed", false, [&](const World& w) { w.documents(); w.systemctl(not_found); },
         {"Kestrow is not installed for this user"},
         {"none of Kestrow's programs", "systemd finds no unit file", "no process named", "nothing listens",
          "Kestrow has not written its settings", "there is no log directory"},
         "The report is incomplete (", 14},
        {"unit failed, another program on the port", false,
         [&](const World& w) { w.documents(); install_product(w); w.systemctl(failed); },
         {"kestrow.service failed. ", "Kestrow's port is taken: "},
         {"no process named", "the service answered", "nothing listens"}, "The report is ready (", 14, true},
        {"stopped service", false, [&](const World& w) { w.documents(); install_product(w); w.systemctl(stopped); },
         {"kestrow.service is installed but not running (inactive, dead). Start it: systemctl --user start "
          "kestrow.service. If it stops again, journalctl --user -u kestrow.service says why. That is also why no "
          "kestrow-core runs and nothing answers the ping."},
         {"no process named", "nothing listens"}, "The report is ready (", 14},
        {"no Documents", false,
         [&](const World& w) { w.documents("Documents", false); install_product(w); w.systemctl(stopped); },
         {"kestrow.service is installed but not running"}, {"no process named", "the Documents directory"},
         "No report was written: your Documents directory ", 14},
        {"no user-dirs.dirs", false, [&](const World& w) { install_product(w); w.systemctl(stopped); },
         {"kestrow.service is installed but not running"}, {"no process named", "there is no "},
         "No report was written: nothing names your Documents directory (there is no ", 14},
    };
    for (const auto& c : cases) {
        if (c.as_root && user < 0) continue;  // root is needed to be root
        if (c.needs_port && !port_free) continue;
        World world;
        c.set_up(world);
        std::unique_ptr<testing_support::HttpServer> other;
        if (c.needs_port)
            other = std::make_unique<testing_support::HttpServer>(
                [](const testing_support::HttpRequest&) { return testing_support::http_reply(404, "Not Found", "", ""); },
                24802);
        const int uid = c.as_root ? -1 : user;
        if (uid >= 0) world.give_home_to(uid);
        testing_support::RunOptions as;
        as.uid = uid;
        const auto piped = world.run({}, {}, as);
        const auto run =
            run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false, 80, {}, uid);
        EXPECT_EQ(run.out, piped.out) << c.what;
        const auto rows = render_terminal(run.terminal);
        const auto shown = screen(run.terminal);
        const std::string seen = testing_support::excerpt(joined_lines(rows));
        EXPECT_LE(rows.size(), c.most_rows) << c.what << "\n" << seen;
        for (const auto& row : rows) EXPECT_LE(diagnostic::display_columns(row), 80) << c.what << ": " << row;
        std::vector<std::string> hints;
        for (const auto& line : shown)
            if (const auto item = numbered_item(line)) hints.push_back(*item);
        ASSERT_EQ(hints.size(), c.given.size()) << c.what << "\n" << seen;
        for (std::size_t i = 0; i < hints.size(); ++i)
            EXPECT_EQ(hints[i].rfind(c.given[i], 0), 0u) << c.what << ": " << hints[i];
        for (const auto& folded : c.folded)
            EXPECT_EQ(times_shown(shown, folded, /*whole=*/false), 0u) << c.what << ": " << folded;
        // Hints, the summary, then the outcome.
        ASSERT_GE(shown.size(), 2u) << c.what;
        EXPECT_NE(shown[shown.size() - 2].find(" checks failed: "), std::string::npos) << c.what << "\n" << seen;
        EXPECT_EQ(shown.back().rfind(c.last, 0), 0u) << c.what << ": " << shown.back();
    }
}

// Ctrl-C while the ping is awaited, at 40 and 80 columns, in UTF-8 and
// under LC_ALL=C: the waiting line loses words from its end only, and the
// stop line breaks between words (a path after a "/"), every row within
// the terminal.
TEST(Terminal, TheStopAndWaitingLinesBreakBetweenWords) {
    const auto service = HeldService::start();
    if (!service) KESTROW_SKIP("port 24802 on 127.0.0.1 is taken: the product's ping cannot be served here");
    World world;
    const std::string documents = world.documents("Documents/kestrow-reports-of-this-machine");
    const std::string archive = documents + "/kestrow-diagnostic.zip";
    testing_support::write_file(archive, "an earlier report");
    const std::string waiting = "Waiting for Kestrow's service";
    for (const int columns : {40, 80}) {
        for (const std::string locale : {"C.UTF-8", "C"}) {
            const std::string what = std::to_string(columns) + " columns, " + locale;
            service->hold();
            const auto run = run_on_terminal({world.program()}, with_locale(terminal_env(world), locale),
                                             /*stdout_on_terminal=*/false, columns, {waiting, SIGINT});
            service->release();
            EXPECT_EQ(run.signal, SIGINT) << what;
            // Every drawing of the status line: whole words from its start.
            std::size_t drawings = 0;
            for (std::size_t at = run.terminal.find('\r'); at != std::string::npos; at = run.terminal.find('\r', at + 1)) {
                const auto end = run.terminal.find("\x1b[K", at);
                if (end == std::string::npos || run.terminal.compare(at + 1, waiting.size(), waiting) != 0) continue;
                const std::string drawn = run.terminal.substr(at + 1, end - at - 1);
                ++drawings;
                EXPECT_LE(diagnostic::display_columns(drawn), columns - 1) << what << ": " << drawn;
                const bool with_seconds = drawn.size() > waiting.size() + 2 && drawn.compare(waiting.size(), 2, " (") == 0 &&
                                          drawn.size() >= 10 && drawn.substr(drawn.size() - 9) == " of 30 s)";
                EXPECT_TRUE(drawn == waiting || with_seconds) << what << ": " << drawn;
            }
            EXPECT_GT(drawings, 0u) << what;
            // The stop line's rows, joined as they were broken.
            const auto rows = render_terminal(run.terminal);
            const auto first = std::find_if(rows.begin(), rows.end(),
                                            [](const std::string& row) { return row.rfind("Stopped: ", 0) == 0; });
            ASSERT_NE(first, rows.end()) << what << "\n" << testing_support::excerpt(run.terminal);
            std::string joined;
            for (auto row = first; row != rows.end(); ++row) {
                EXPECT_LE(diagnostic::display_columns(*row), columns) << what << ": " << *row;
                const std::string text = row->substr(row->find_first_not_of(' '));
                joined += (joined.empty() || joined.back() == '/' ? "" : " ") + text;
            }
            EXPECT_EQ(joined.rfind("Stopped: no new report was written. " + archive + " is an earlier one, from 20", 0),
                      0u)
                << what << ": " << joined;
            const std::string end = ", without this run. Run it again and let it finish.";
            EXPECT_EQ(joined.substr(joined.size() - std::min(joined.size(), end.size())), end) << what;
            if (locale == "C") {
                EXPECT_TRUE(std::all_of(run.terminal.begin(), run.terminal.end(),
                                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                    << what;
            }
        }
    }
    EXPECT_EQ(testing_support::read_file(archive), "an earlier report");
}

// A log too large to be an entry is never read: the packing total leaves
// it out, so the percentage does not jump past it. The packing is held at
// the small log's open until the line has shown.
TEST(Terminal, ThePackingTotalLeavesOutWhatIsSkipped) {
    World world;
    world.documents();
    testing_support::write_file(world.log_dir() + "/small.log", "fits\n");
    const std::string huge = world.log_dir() + "/huge.log";
    testing_support::write_file(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), (5ll << 30)), 0);  // sparse: no disk taken
    testing_support::OpenHold hold(world.log_dir() + "/small.log", world.path("gate"));
    auto env = terminal_env(world);
    for (auto& entry : hold.environment()) env.push_back(entry);
    const auto run = run_on_terminal({world.program()}, env, /*stdout_on_terminal=*/false, 100,
                                     {": logs/small.log\x1b[K", 0, [&] { hold.release(); }});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.terminal.find(", 0/5 B: logs/small.log\x1b[K"), std::string::npos)
        << testing_support::excerpt(run.terminal);
    EXPECT_EQ(run.terminal.find(" GiB: logs/"), std::string::npos) << testing_support::excerpt(run.terminal);
}
