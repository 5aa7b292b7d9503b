// What a person at a terminal sees: a status line while the program waits
// or packs, hints after the common failures, and a closing line; every
// line of standard output whole, and nothing of it off a terminal.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "http_server.h"
#include "skip.h"
#include "terminal.h"
#include "world.h"

namespace {

using testing_support::render_terminal;
using testing_support::run_on_terminal;
using testing_support::World;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> terminal_env(const World& world) {
    auto env = world.environment();
    env.push_back("TERM=xterm-256color");
    return env;
}

/// A service that answers its ping only after a few seconds.
std::unique_ptr<testing_support::HttpServer> slow_service() {
    try {
        return std::make_unique<testing_support::HttpServer>(
            [](const testing_support::HttpRequest&) {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                return testing_support::http_reply(200, "OK", "", "pong");
            },
            24802);
    } catch (const std::exception&) {
        return nullptr;
    }
}

TEST(Terminal, SlowPingShowsWhatItWaitsFor) {
    const auto service = slow_service();
    if (!service) KESTROW_SKIP("port 24802 on 127.0.0.1 is taken: the product's ping cannot be served here");
    World world;
    world.documents();
    const auto plain = world.run({}, {"TERM=xterm-256color"});
    const auto run = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false);
    EXPECT_EQ(run.exit_code, 0);
    // Standard output is the same byte for byte, and standard error off a terminal holds nothing.
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(run.terminal.find("\rWaiting for http://127.0.0.1:24802/ping to answer, up to 30 s: 1 s\x1b[K"),
              std::string::npos)
        << run.terminal;
    // Once erased, only the closing line stays on the screen.
    const auto shown = render_terminal(run.terminal);
    ASSERT_EQ(shown.size(), 1u) << run.terminal;
    EXPECT_EQ(shown[0].rfind("The report is ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("settings and logs: look inside (unzip -l " + world.archive() + ") before you send it."),
              std::string::npos)
        << shown[0];
}

TEST(Terminal, PackingShowsProgressAndEveryLineStaysWhole) {
    World world;
    world.documents();
    // Enough to take seconds to pack, in varied text, as logs are.
    std::string block;
    while (block.size() < (1u << 20))
        block += "2026-12-16 18:00:00.123 INFO [worker-" + std::to_string(block.size() % 97) + "] request " +
                 std::to_string(block.size() * 2654435761u) + " served in " + std::to_string(block.size() % 1013) + " ms\n";
    testing_support::make_dirs(world.log_dir());
    {
        std::ofstream out(world.log_dir() + "/big.log", std::ios::binary);
        for (int i = 0; i < 384; ++i) out << block;
    }
    testing_support::write_file(world.log_dir() + "/small.log", "one line\n");
    const auto plain = world.run();
    ASSERT_EQ(plain.exit_code, 0);
    // Both streams on one terminal, as a person runs it.
    const auto run = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/true);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.terminal.find("\rPacking the report: "), std::string::npos) << run.terminal.substr(0, 2000);
    EXPECT_NE(run.terminal.find(" of 5 files, "), std::string::npos);
    EXPECT_NE(run.terminal.find("%), logs/big.log\x1b[K"), std::string::npos);
    // What stays on the screen is standard output line by line, with the
    // closing line after the line that names the report.
    auto shown = render_terminal(run.terminal);
    const auto expected = lines_of(plain.out);
    ASSERT_EQ(shown.size(), expected.size() + 1) << run.terminal.substr(run.terminal.size() - std::min<std::size_t>(2000, run.terminal.size()));
    const std::size_t closing = expected.size() - 1;  // before "Diagnostic finished"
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
    auto shown = render_terminal(both_on_terminal.terminal);
    const auto expected = lines_of(piped.out);
    ASSERT_EQ(shown.size(), expected.size() + 1);
    const std::size_t closing = expected.size() - 1;  // the closing line comes before "Diagnostic finished"
    EXPECT_EQ(shown[closing].rfind("The report is ", 0), 0u) << shown[closing];
    shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(closing));
    EXPECT_EQ(shown, expected);
}

TEST(Terminal, NothingOnADumbTerminalOrWithoutTerm) {
    World world;
    for (const char* term : {"TERM=dumb", "TERM="}) {
        auto env = world.environment();
        env.push_back(term);
        const auto run = run_on_terminal({world.program()}, env, /*stdout_on_terminal=*/false);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.terminal, "") << term;
    }
}

TEST(Terminal, HintsAfterTheTwoCommonFailures) {
    World world;
    // No user-dirs.dirs at all.
    auto run = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("Error: Can't save report because home dir not found!\n"), std::string::npos);
    EXPECT_EQ(render_terminal(run.terminal),
              (std::vector<std::string>{"Hint: no Documents directory is named in " + world.home() +
                                        "/.config/user-dirs.dirs. Run xdg-user-dirs-update (package xdg-user-dirs) to "
                                        "write one, or add the line XDG_DOCUMENTS_DIR=\"$HOME/Documents\" to it."}));

    // A Documents directory that is named but missing.
    world.documents("Documents", /*make=*/false);
    run = run_on_terminal({world.program()}, terminal_env(world), /*stdout_on_terminal=*/false);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(render_terminal(run.terminal),
              (std::vector<std::string>{"Can't create report " + world.archive(),
                                        "Hint: No such file or directory. The Documents directory " + world.home() +
                                            "/Documents does not exist: create it, or name another one in "
                                            "user-dirs.dirs."}));
}

}  // namespace
