// The whole program, run as a user runs it: a copy of the built binary in a
// temporary install directory, a temporary HOME, a clean environment.
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/settings/templates.h"
#include "http_server.h"
#include "process.h"
#include "skip.h"
#include "temp_dir.h"
#include "world.h"
#include "zip_reader.h"

namespace {

using testing_support::ProgramRun;
using testing_support::TempDir;
using testing_support::World;
using diagnostic::DB_TEMPLATE;
using diagnostic::LOCAL_TEMPLATE;

/// The check lines of a machine without the product.
std::string without_product_lines(const std::string& install, const std::string& home) {
    // The text is spelled out in the order the program prints it, so a changed order fails a test
    // just as changed wording does. The program's own binary is the one check that passes here.
    std::string out = install + "/kestrow-diagnostics ... OK\n";
    for (const char* b : {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"})
        out += std::string("Checking binary ") + b + " ... FAIL\n Reason: Binary " + install + "/" + b + " not found!\n";
    out += "Checking process: kestrow-core ... FAIL\n Reason: Process kestrow-core not running\n";
    out += "Checking service \"kestrow.service\" ... FAIL\n Reason: Failed to load service info\n";
    out += "Ping kestrow-service ... FAIL\n Reason: Failed to ping kestrow-service http://127.0.0.1:24802/ping\n";
    for (const char* file : {"db.json", "local.json"}) {
        const std::string path = home + "/.config/Kestrow/" + file;
        out += "Checking db structure for " + path + " ... FAIL\n Reason: " + path + " doesn't exist\n";
    }
    return out;
}

/// The whole standard output of a run on a machine without the product,
/// with a Documents directory and nothing to copy.
std::string without_product_run(const World& world) {
    // Holds only if the world has a Documents directory before the run; without one the program
    // stops before "Creating report". The missing log directory and the three missing files are
    // each reported, and the report is still saved.
    const std::string config = world.config_dir();
    return without_product_lines(world.install(), world.home()) +
           "Creating report ... \n"
           "Could not read the log directory: No such file or directory (os error 2)\n"
           "File " + config + "/db.json doesn't exist\n"
           "File " + config + "/local.json doesn't exist\n"
           "File " + config + "/kestrow.conf doesn't exist\n"
           "Report is saved into: " + world.archive() + "\n"
           "Diagnostic finished\n";
}

// Taken even by a listener that never accepts (as a hung service may be).
bool product_port_taken() { return testing_support::loopback_port_in_use(24802); }

// Compares the whole console output and then the report, which must repeat the check lines.
TEST(EndToEnd, MachineWithoutTheProduct) {
    // The expected text has the ping fail, which a listener on this port could change.
    if (product_port_taken()) KESTROW_SKIP("something holds 127.0.0.1:24802, so the ping cannot be made to fail here");
    World world;
    world.documents();
    const auto run = world.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, without_product_run(world));
    EXPECT_EQ(run.err, "");
    const auto entries = testing_support::designed_entries(testing_support::read_zip(world.archive()));
    // With nothing to copy, the report still holds the summary and an empty logs/ entry. This is
    // an ASSERT because entries[0] is read below.
    ASSERT_EQ(testing_support::entry_names(entries), (std::vector<std::string>{"diagnostic.txt", "logs/"}));
    std::string summary = without_product_lines(world.install(), world.home());
    // The console's first line is the program's path and then " ... OK"; in the report the same
    // line is only " ... OK". Cutting the path off the front turns the one text into the other.
    summary.replace(0, world.program().size(), "");  // the first result has an empty name
    EXPECT_EQ(entries[0].data, summary);
}

TEST(EndToEnd, MachineWithTheProduct) {
    // Declared outside the try block so that the server lives through the run and can be asked at
    // the end what it received.
    std::unique_ptr<testing_support::HttpServer> service;
    try {
        service = std::make_unique<testing_support::HttpServer>(
            [](const testing_support::HttpRequest&) { return testing_support::http_reply(200, "OK", "", "pong"); },
            24802);
    } catch (const std::exception&) {
        KESTROW_SKIP("port 24802 on 127.0.0.1 is taken: the product's ping cannot be served here");
    }
    World world;
    for (const char* b : {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"})
        testing_support::write_file(world.install() + "/" + b, "");
    // Linux takes a process's command name from the file it executes, not from argv[0], so sleep
    // is copied under the wanted name. "kestrow-core" has 12 characters, within the 15 that the
    // kernel keeps.
    testing_support::copy_program("/bin/sleep", world.path("kestrow-core"));
    testing_support::BackgroundProcess core(world.path("kestrow-core"), {"kestrow-core", "60"});
    // Between fork and exec a child still bears its parent's name, so the program must not be
    // started until the new name shows.
    ASSERT_TRUE(testing_support::wait_for_command_name(core.pid(), "kestrow-core"));
    // The doubled backslashes leave \n for the shell's printf, which makes the line feeds.
    world.systemctl("printf 'LoadState=loaded\\nActiveState=active\\n'\n");
    testing_support::write_file(world.config_dir() + "/db.json", DB_TEMPLATE);
    testing_support::write_file(world.config_dir() + "/local.json", LOCAL_TEMPLATE);
    testing_support::write_file(world.config_dir() + "/kestrow.conf", "mode=desktop\n");
    testing_support::write_file(world.log_dir() + "/kestrow.log", "2026-12-16 10:00:00 [INFO] core: started\n");
    world.documents();

    const auto run = world.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    const std::string config = world.config_dir();
    // Starts without the program's path, so that one text serves twice: with the path in front for
    // the console, and as it stands for diagnostic.txt.
    const std::string lines = " ... OK\n"
                              "Checking binary kestrow ... OK\n"
                              "Checking binary kestrow-core ... OK\n"
                              "Checking binary kestrow-service ... OK\n"
                              "Checking binary kestrow-tray ... OK\n"
                              "Checking process: kestrow-core ... OK\n"
                              "Checking service \"kestrow.service\" ... OK\n"
                              "Ping kestrow-service ... OK\n"
                              "Checking db structure for " + config + "/db.json ... OK\n"
                              "Checking db structure for " + config + "/local.json ... OK\n";
    EXPECT_EQ(run.out, world.program() + lines + "Creating report ... \nReport is saved into: " + world.archive() +
                           "\nDiagnostic finished\n");
    const auto entries = testing_support::designed_entries(testing_support::read_zip(world.archive()));
    // The order counts as well as the names, since the entries are read by index below. Index 1 is
    // the logs/ directory itself, which is why the data checks go from 0 to 2.
    ASSERT_EQ(testing_support::entry_names(entries),
              (std::vector<std::string>{"diagnostic.txt", "logs/", "logs/kestrow.log", "db.json", "local.json",
                                        "kestrow.conf"}));
    EXPECT_EQ(entries[0].data, lines);
    EXPECT_EQ(entries[2].data, "2026-12-16 10:00:00 [INFO] core: started\n");
    EXPECT_EQ(entries[3].data, std::string(DB_TEMPLATE));
    EXPECT_EQ(entries[4].data, std::string(LOCAL_TEMPLATE));
    EXPECT_EQ(entries[5].data, "mode=desktop\n");
    // Exactly one request shows that the ping is neither repeated nor left out when the service
    // answers at once.
    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/ping");
}

// world.documents() is left out on purpose. The missing directory costs only the report: the run
// still reaches its last line and exits with 0.
TEST(EndToEnd, WithoutADocumentsDirectoryNoReport) {
    World world;
    const auto run = world.run();
    EXPECT_EQ(run.exit_code, 0);
    const std::string tail = "Error: Can't save report because home dir not found!\nDiagnostic finished\n";
    // Guards the subtraction below: with output shorter than the tail, the unsigned difference
    // would wrap round and substr would throw.
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
    EXPECT_EQ(run.out.find("Creating report"), std::string::npos);
}

// Only the two settings lines are searched for, so the other checks may come out either way and
// the test needs no free port.
TEST(EndToEnd, SettingsFilesEqualToTheTemplatesPass) {
    World world;
    testing_support::write_file(world.home() + "/.config/Kestrow/db.json", DB_TEMPLATE);
    testing_support::write_file(world.home() + "/.config/Kestrow/local.json", LOCAL_TEMPLATE);
    const auto run = world.run();
    for (const char* file : {"db.json", "local.json"})
        EXPECT_NE(run.out.find("Checking db structure for " + world.home() + "/.config/Kestrow/" + file + " ... OK\n"),
                  std::string::npos)
            << run.out;
}

TEST(EndToEnd, NoHomeAndNoConfigDirectory) {
    // Changing to another user ID takes root, so an ordinary user's run cannot make this case.
    if (::getuid() != 0) KESTROW_SKIP("needs root to run as a user without a password entry");
    World world;
    // The other user must be able to reach and execute the program in a tree that root made.
    world.share_with_everyone();
    // A user ID with no password-database entry, and neither HOME nor XDG_CONFIG_HOME.
    const auto run = testing_support::run_program({world.program()}, {"PATH=" + world.bin()}, {false, 54321});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string expected_start =
        "error: config dir not found\nerror: config dir not found\n" + world.program() + " ... OK\n";
    // A search by rfind from position 0 can match only there, so this tests that the output starts
    // with the text. The two config errors stand on standard output, ahead of the first check
    // line.
    EXPECT_EQ(run.out.rfind(expected_start, 0), 0u) << run.out;
    // Without a config directory the settings path is empty, which leaves two blanks in a row in
    // both the label and the reason.
    EXPECT_NE(run.out.find("Checking db structure for  ... FAIL\n Reason:  doesn't exist\n"
                           "Checking db structure for  ... FAIL\n Reason:  doesn't exist\n"
                           "Error: Can't save report because home dir not found!\n"
                           "Diagnostic finished\n"),
              std::string::npos)
        << run.out;
}

// Both runs share one World, so paths in their output are the same and the texts can be compared
// whole.
TEST(EndToEnd, ArgumentsChangeNothing) {
    if (product_port_taken()) KESTROW_SKIP("something holds 127.0.0.1:24802, so the ping cannot be made to fail here");
    World world;
    const auto plain = world.run();
    const auto with_args = world.run({"--help", "-v", "report"});
    EXPECT_EQ(with_args.exit_code, 0);
    EXPECT_EQ(with_args.out, plain.out);
    EXPECT_EQ(with_args.err, plain.err);
}

// The link stands in a directory without the product's binaries, while the install directory has
// them all. The four OK lines can therefore come only from looking beside the file that the link
// leads to.
TEST(EndToEnd, StartedThroughALinkItLooksBesideTheRealFile) {
    World world;
    testing_support::make_dirs(world.path("elsewhere"));
    for (const char* b : {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"})
        testing_support::write_file(world.install() + "/" + b, "");
    const std::string link = world.path("elsewhere/kd");
    ASSERT_EQ(::symlink(world.program().c_str(), link.c_str()), 0);
    const auto run = world.run({}, {}, {}, link);
    // The first line must show the real path, not that of the link.
    EXPECT_EQ(run.out.rfind(world.program() + " ... OK\n", 0), 0u) << run.out;
    for (const char* b : {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"})
        EXPECT_NE(run.out.find(std::string("Checking binary ") + b + " ... OK\n"), std::string::npos) << run.out;
}

// The byte FF cannot occur in UTF-8. It must be shown as U+FFFD, the bytes EF BF BD, while the
// program still starts and runs its checks from the real directory.
TEST(EndToEnd, ProgramPathThatIsNotUtf8) {
    World world;
    const std::string odd = world.path("bad\xFF");
    testing_support::make_dirs(odd);
    testing_support::copy_program(world.program(), odd + "/kestrow-diagnostics");
    const auto run = world.run({}, {}, {}, odd + "/kestrow-diagnostics");
    const std::string shown = world.path("bad\xEF\xBF\xBD");
    EXPECT_EQ(run.out.rfind(shown + "/kestrow-diagnostics ... OK\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" Reason: Binary " + shown + "/kestrow not found!\n"), std::string::npos) << run.out;
}

// readlink of /proc/self/exe needs a bigger buffer than the first one.
TEST(EndToEnd, ProgramPathLongerThanTheFirstBuffer) {
    World world;
    // Each turn adds 44 bytes, so a shorter start ends between 600 and 643: far below Linux's
    // limit of 4096 for a path, with each added name below the 255 allowed for one. The pieces end
    // in a slash, so the program's name can be appended directly.
    std::string deep = world.path("");
    while (deep.size() < 600) deep += "a-rather-long-directory-name-of-forty-bytes/";
    testing_support::make_dirs(deep);
    testing_support::copy_program(world.program(), deep + "kestrow-diagnostics");
    const auto run = world.run({}, {}, {}, deep + "kestrow-diagnostics");
    EXPECT_EQ(run.out.rfind(deep + "kestrow-diagnostics ... OK\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" Reason: Binary " + deep + "kestrow not found!\n"), std::string::npos) << run.out;
}

// Runs the program twice in one World with different systemctl scripts, first for a running
// service and then for a failed one. Only the second script keeps a record of its calls.
TEST(EndToEnd, ServiceAnswersReachTheConsole) {
    World world;
    world.systemctl("printf 'LoadState=loaded\\nActiveState=active\\n'\n");
    EXPECT_NE(world.run().out.find("Checking service \"kestrow.service\" ... OK\n"), std::string::npos);
    // Every call's arguments, one bracketed word each, one call a line.
    world.systemctl("for a in \"$@\"; do printf '[%s]' \"$a\"; done >>\"$HOME/calls\"; echo >>\"$HOME/calls\"\n"
                    "case \"$1 $2\" in '--user show') printf 'LoadState=loaded\\nActiveState=failed\\n' ;; esac\n");
    EXPECT_NE(world.run().out.find("Checking service \"kestrow.service\" ... FAIL\n"
                                   " Reason: Service \"kestrow.service\" is not running\n"),
              std::string::npos);
    // The check's invocation exactly, once; then the hint's own question, after the failure.
    const std::string calls = testing_support::read_file(world.home() + "/calls");
    // The first script recorded nothing, so the file's first line belongs to the second run. Both
    // questions get the same answer from the script, which is enough here because only their
    // arguments and order are tested.
    EXPECT_EQ(calls.rfind("[--user][show][-pLoadState][-pActiveState][kestrow.service]\n"
                          "[--user][show][-pSubState][-pResult][kestrow.service]\n", 0), 0u)
        << calls.substr(0, 1000);
    // The search starts at the first line feed and so passes over the check's own call. The text
    // leaves out [--user][show], so a repeat of the question with other leading words would be
    // found too.
    EXPECT_EQ(calls.find("[-pLoadState][-pActiveState][kestrow.service]", calls.find('\n')), std::string::npos)
        << calls.substr(0, 1000);
}

TEST(EndToEnd, DebugRecordComesBeforeThePingLine) {
    if (product_port_taken()) KESTROW_SKIP("something holds 127.0.0.1:24802, so the ping cannot be made to fail here");
    World world;
    // At the info level the failed ping must leave standard error empty; the next run lowers the
    // level for this program's own records.
    const auto quiet = world.run({}, {"SPDLOG_LEVEL=info"});
    EXPECT_EQ(quiet.err, "");

    // The last argument sends standard error into run.out as well, which is what lets the two
    // positions be compared.
    const auto run = world.run({}, {"SPDLOG_LEVEL=kestrow_diagnostics=debug", "KESTROW_LOG_STYLE=never"}, {true});
    const auto record = run.out.find("[kestrow_diagnostics::diagnostic::ping] [debug] error sending request for url "
                                     "(http://127.0.0.1:24802/ping): ");
    const auto line = run.out.find("Ping kestrow-service ... FAIL\n");
    ASSERT_NE(record, std::string::npos) << run.out;
    ASSERT_NE(line, std::string::npos) << run.out;
    EXPECT_LT(record, line);
    // The record is a line of its own: the ping label was not yet written when it was logged.
    const auto line_start = run.out.rfind('\n', record) + 1;
    // If no line feed comes before the record, rfind gives npos and adding 1 wraps to 0, the start
    // of the output. The bracket is the start of the log prefix, so no part of a check line stands
    // before it.
    EXPECT_EQ(run.out[line_start], '[') << run.out.substr(line_start, record - line_start);
}

// NO_COLOR is set in both runs. The style variable set to "always" must win over it, and without
// that variable no escape sequence may appear.
TEST(EndToEnd, ColourFollowsTheStyleVariable) {
    if (product_port_taken()) KESTROW_SKIP("something holds 127.0.0.1:24802, so the ping cannot be made to fail here");
    World world;
    const auto coloured = world.run({}, {"SPDLOG_LEVEL=debug", "KESTROW_LOG_STYLE=always", "NO_COLOR=1"});
    EXPECT_NE(coloured.err.find("\x1b["), std::string::npos) << coloured.err;
    const auto plain = world.run({}, {"SPDLOG_LEVEL=debug", "NO_COLOR=1"});
    // Shows that a record was written at all, since empty output would also pass the check for no
    // escape sequences.
    EXPECT_NE(plain.err.find("[debug]"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("\x1b["), std::string::npos) << plain.err;
}

// Files that the environment names and that the C library, OpenSSL, GnuTLS
// or the resolver would open and wait on for good, each a FIFO that nobody
// writes: every run still ends, with the designed lines. The time limit is
// a guard against a hang, far beyond any run.
TEST(EndToEnd, NoFifoTheEnvironmentNamesHoldsTheRun) {
    if (product_port_taken()) KESTROW_SKIP("something holds 127.0.0.1:24802, so the ping cannot be made to fail here");
    World world;
    world.documents();
    const std::string fifos = world.path("fifos");
    testing_support::make_dirs(fifos + "/zones/Europe");
    testing_support::make_dirs(fifos + "/locales/xx");
    // The C library looks for C.UTF-8 under its normalised name, C.utf8, so the directory is
    // spelled that way while the case below asks for C.UTF-8.
    testing_support::make_dirs(fifos + "/locales/C.utf8");
    for (const char* fifo : {"fifo", "zones/Europe/Berlin", "locales/xx/LC_CTYPE", "locales/C.utf8/LC_CTYPE"})
        ASSERT_EQ(::mkfifo((fifos + "/" + fifo).c_str(), 0644), 0) << fifo;
    // An ordinary file that leads on to a FIFO, so that a program which looked only at the file
    // named by the variable would still be caught waiting.
    testing_support::write_file(fifos + "/includes.cnf", ".include " + fifos + "/fifo\n");
    struct Case {
        const char* what;
        std::vector<std::string> env;  // "@" stands for the directory of FIFOs
        bool logs;                     // debug records on standard error
    } cases[] = {
            {"a time zone", {"TZ=:@/fifo"}, false},
            {"a time zone, for a log record", {"TZ=@/fifo", "SPDLOG_LEVEL=debug", "KESTROW_LOG_STYLE=never"}, true},
            {"a time zone within TZDIR", {"TZDIR=@/zones", "TZ=Europe/Berlin"}, false},
            {"the TLS configuration", {"OPENSSL_CONF=@/fifo"}, false},
            {"one that the TLS configuration includes", {"OPENSSL_CONF=@/includes.cnf"}, false},
            {"the TLS key log", {"SSLKEYLOGFILE=@/fifo"}, false},
            {"GnuTLS's priorities, read as it is loaded", {"GNUTLS_SYSTEM_PRIORITY_FILE=@/fifo"}, false},
            // The resolver reads them for a name without a dot.
            {"host aliases, for a proxy named by host", {"HOSTALIASES=@/fifo", "http_proxy=http://proxyhost:3128"}, false},
            {"a locale", {"LOCPATH=@/locales", "LC_ALL=xx"}, false},
            {"a locale named by LANG", {"LOCPATH=@/locales", "LANG=xx"}, false},
            {"the UTF-8 locale", {"LOCPATH=@/locales", "LC_CTYPE=C.UTF-8"}, false},
    };
    // One text serves every case: none of these variables may alter a line, not even the system's
    // wording of an error.
    const std::string expected = without_product_run(world);
    testing_support::RunOptions options;
    options.time_limit = std::chrono::seconds(60);
    for (const auto& c : cases) {
        // Not the world's own environment: it sets LC_ALL. With LOCPATH set,
        // the locale that p11-kit (loaded with libcurl) asks for as it is
        // loaded keeps a list of the C library's for good: no leak of ours.
        std::vector<std::string> env = {"HOME=" + world.home(), "PATH=" + world.bin(),
                                        "ASAN_OPTIONS=detect_leaks=0"};
        // Each entry is taken by value, so the table keeps its "@". For instance "TZ=:@/fifo"
        // becomes "TZ=:", the directory of FIFOs and "/fifo". Only the first "@" is replaced, and
        // no entry has two.
        for (std::string entry : c.env) {
            if (const auto at = entry.find('@'); at != std::string::npos) entry.replace(at, 1, fifos);
            env.push_back(entry);
        }
        const auto run = testing_support::run_program({world.program()}, env, options);
        // Fatal, so that after one hang the remaining cases do not each wait out the time limit as
        // well.
        ASSERT_EQ(run.signal, 0) << c.what << ": the run did not end";
        EXPECT_EQ(run.exit_code, 0) << c.what;
        EXPECT_EQ(run.out, expected) << c.what;
        // The case about a log record means something only if a record was really written; the
        // other runs must leave standard error empty.
        if (c.logs)
            EXPECT_NE(run.err.find("[debug] error sending request"), std::string::npos) << c.what;
        else
            EXPECT_EQ(run.err, "") << c.what;
    }
}

}  // namespace
