// kestrow-diagnostics: examines the local Kestrow installation, prints one
// line per check and packs a report for support staff.
#include <cstdio>
#include <exception>
#include <new>

#include "diagnostic/check_list.h"
#include "diagnostic/logging.h"
#include "diagnostic/run.h"
#include "diagnostic/status.h"
#include "diagnostic/write_report.h"
#include "sys/password_database.h"
#include "sys/exit_signals.h"
#include "sys/std_streams.h"

namespace {

/// The last word when something the run cannot do without failed (memory,
/// a thread): one line on standard error and a failure status. Whatever
/// was being written has been unwound by then, the pending archive removed.
int could_not_complete(const char* why) {
    diagnostic::Status::line().stop();
    std::fflush(stdout);
    std::fprintf(stderr, "The run could not be completed: %s.\n", why);
    return 1;
}

/// Stops the terminal's status line however the run ends, so nothing of it is left behind.
struct StatusSession {
    StatusSession() { diagnostic::Status::line().start_if_terminal(); }
    ~StatusSession() { diagnostic::Status::line().stop(); }
    StatusSession(const StatusSession&) = delete;
    StatusSession& operator=(const StatusSession&) = delete;
};

/// On a terminal, what a person who typed more than the command should know,
/// and what a person running it as root should know.
void hint_at_start(int argc) {
    auto& status = diagnostic::Status::line();
    if (argc > 1)
        status.hint("Hint: kestrow-diagnostics takes no arguments and ignores these; it runs every check and "
                    "writes the report as always. See man kestrow-diagnostics.");
    if (sys::running_as_root())
        status.hint("Hint: this runs as root. Kestrow runs for each desktop user, so run kestrow-diagnostics as "
                    "that user, in their session and without sudo: only then does it see their service, "
                    "settings and Documents.");
}

int run(int argc) {
    diagnostic::init_logging();
    const StatusSession status;
    hint_at_start(argc);
    const auto checks = diagnostic::build_check_list();
    const auto results = diagnostic::run_checks(checks, stdout);
    // The one early end: no archive file could be created.
    if (!diagnostic::write_report(results)) return 1;
    std::fputs("Diagnostic finished\n", stdout);
    return 0;
}

}  // namespace

int main(int argc, char**) {
    // Before anything opens a file: a closed standard stream would lend its
    // number to the archive, and the messages would land inside it.
    sys::ensure_std_streams_open();
    // For the whole run: a signal erases the status line and removes a pending report.
    sys::install_exit_signal_handlers();
    sys::ignore_sigpipe();
    sys::ignore_sigxfsz();
    // Whole lines, whether stdout is a terminal or not: a label appears
    // together with its result, after anything the check logged.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    try {
        return run(argc);
    } catch (const std::bad_alloc&) {
        return could_not_complete("not enough memory");
    } catch (const std::exception& e) {
        return could_not_complete(e.what());
    } catch (...) {
        return could_not_complete("an unexpected failure");
    }
}
