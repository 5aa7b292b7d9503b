// kestrow-diagnostics: examines the local Kestrow installation, prints one
// line per check and packs a report for support staff.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "checks/hint_text.h"
#include "console/console.h"
#include "console/manual_page.h"
#include "locations/locations.h"
#include "log/logging.h"
#include "report/write_report.h"
#include "run/check_list.h"
#include "run/run.h"
#include "sys/current_exe.h"
#include "sys/environment_guard.h"
#include "sys/file_rights.h"
#include "sys/password_database.h"
#include "sys/signals.h"
#include "sys/std_streams.h"
#include "sys/terminal.h"
#include "sys/utf8.h"
#include "sys/watchdog.h"

namespace {

// What a run needs free before it starts, beyond what the loader took: the
// log sink, the check list and the C++ runtime's own exception memory. Far
// less than any run uses; a limit that leaves less ends the run in words.
constexpr std::size_t kStartHeadroom = 1 << 20;
// Start-up takes milliseconds; one that has not reached the first check by
// then is stuck.
constexpr std::chrono::seconds kStartUpAllowance{10};

/// Writes `text` to standard error as it is, allocating nothing.
void write_stderr(const char* text) { sys::write_quietly(STDERR_FILENO, text); }

/// The last word when something the run cannot do without failed (memory,
/// a thread): one line on standard error and a failure status. Whatever
/// was being written has been unwound by then, the pending archive removed.
/// It allocates nothing, since memory may be what ran out.
int could_not_complete(diagnostic::Console& console, const char* why) {
    console.stop();
    std::fflush(stdout);  // after the lines it is about
    write_stderr("The run could not be completed: ");
    write_stderr(why);
    write_stderr(".\n");
    return 1;
}

/// Whether the memory a run starts with can be had: without it, even the
/// failure to get it could not be reported (the runtime would abort).
bool enough_memory_to_start() {
    void* probe = std::malloc(kStartHeadroom);
    if (probe == nullptr) return false;
    // Touched, so that an overcommitting limit shows now rather than later.
    std::memset(probe, 0, kStartHeadroom);
    std::free(probe);
    return true;
}

/// Turns the console's terminal side on for the run and off however it
/// ends, so nothing of the status line is left behind.
struct ConsoleSession {
    explicit ConsoleSession(diagnostic::Console& console) : console_(console) { console_.start(); }
    ~ConsoleSession() { console_.stop(); }
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

private:
    diagnostic::Console& console_;
};

/// On a terminal, what a person who typed more than the command should know,
/// and what a person running it as root (for `user`, whose HOME it keeps,
/// or for root itself) should know.
void hint_at_start(diagnostic::Console& console, int argc, const std::optional<sys::Account>& user) {
    if (argc > 1)
        console.hint("Hint: kestrow-diagnostics takes no arguments and ignores these; it runs every check and "
                     "writes the report as always. See " + diagnostic::whole(diagnostic::kManualByName) + ".",
                     diagnostic::Topic::Arguments);
    if (!sys::running_as_root()) return;
    const std::string again = "Run it again as yourself, without sudo: " + diagnostic::whole("kestrow-diagnostics");
    if (user) {
        const std::string name = sys::display_text(user->name);
        console.hint("Hint: this runs as root for " + name + ", whose HOME it keeps: it reads " + name +
                         "'s settings and logs with " + name + "'s rights, but asks root's systemd, not " + name +
                         "'s, about the service. " + again,
                     diagnostic::Topic::Root);
        return;
    }
    console.hint("Hint: this runs as root (through sudo, say), so it sees root's service, settings and "
                 "Documents, not yours. " + again,
                 diagnostic::Topic::Root);
}

int run(diagnostic::Console& console, int argc, const char* argv0) {
    diagnostic::init_logging(console);
    // Root running for the owner of HOME (sudo -E, su without -) reads that
    // account's files with that account's rights alone: a link of theirs to
    // a file of root's must not put it in a report that is handed to them.
    const auto home = diagnostic::home_directory();
    const auto user = home ? sys::home_owner_to_act_for(*home) : std::nullopt;
    std::optional<ConsoleSession> session;
    {
        // The terminal's entry may lie under HOME, and the stop line looks in Documents.
        const auto as_user = sys::ActingAs::take(user);
        if (!as_user) return could_not_complete(console, as_user.error().text.c_str());
        session.emplace(console);
        console.on_stop(diagnostic::stop_line());
    }
    if (const auto program = sys::current_exe())
        console.set_manual_page_finder([program = *program]() -> std::optional<std::string> {
            const auto page = diagnostic::manual_page_off_the_path(program);
            if (!page) return std::nullopt;
            return diagnostic::shell_word_for_path(*page);
        });
    hint_at_start(console, argc, user);
    const auto checks = diagnostic::build_check_list(console, argv0 != nullptr ? argv0 : "", user);
    const auto results = diagnostic::run_checks(checks, console);
    const auto report = diagnostic::write_report(results, console, user);
    // The one early end: no archive file could be created.
    if (report.go_on) console.say("Diagnostic finished");
    // The outcome is the last line, after every other.
    console.close(report.closing);
    return report.go_on ? 0 : 1;
}

/// Stops the watchdog when `main` ends, whichever way.
struct WatchdogSession {
    WatchdogSession() = default;
    WatchdogSession(const WatchdogSession&) = delete;
    WatchdogSession& operator=(const WatchdogSession&) = delete;
    ~WatchdogSession() { sys::stop_watchdog(); }
};

/// Runs before the start-up code of any library the program is linked with
/// (an executable's preinit array comes first), so that none of them meets
/// a variable that would make it wait on a FIFO for good.
void guard_environment_first(int, char**, char** env) { sys::guard_environment(env); }

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*guard_at_load)(int, char**, char**) =
        guard_environment_first;

int main(int argc, char** argv) {
    // Before anything opens a file: a closed standard stream would lend its
    // number to the archive, and the messages would land inside it.
    sys::ensure_std_streams_open();
    if (!enough_memory_to_start()) {
        write_stderr("The run could not be completed: not enough memory.\n");
        return 1;
    }
    // One malloc arena for every thread, made before any starts: glibc's
    // arena for each new thread reserves 64 MiB of address space, and under
    // a limit on it a worker's left the main thread too little (some runs
    // of 24 MiB of logs at 112-120 MiB lost entries). The threads allocate
    // seldom, so sharing costs no measurable time.
    (void)::mallopt(M_ARENA_MAX, 1);
    // For the whole run: a signal erases the status line and removes a pending report.
    sys::install_exit_signal_handlers();
    sys::ignore_sigpipe();
    sys::ignore_sigxfsz();
    // A step stuck past its wait ends the run as a signal would; however
    // main ends, the watching ends first.
    sys::start_watchdog("starting up", kStartUpAllowance);
    const WatchdogSession watching;
    // Whole lines, whether stdout is a terminal or not: a label appears
    // together with its result, after anything the check logged.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    // Made first and released last: every record and message goes through it.
    static diagnostic::Console console(stdout);
    try {
        return run(console, argc, argc > 0 ? argv[0] : nullptr);
    } catch (const std::bad_alloc&) {
        return could_not_complete(console, "not enough memory");
    } catch (const std::exception& e) {
        return could_not_complete(console, e.what());
    } catch (...) {
        return could_not_complete(console, "an unexpected failure");
    }
}
