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

int run() {
    diagnostic::init_logging();
    const StatusSession status;
    const auto checks = diagnostic::build_check_list();
    const auto results = diagnostic::run_checks(checks, stdout);
    // The one early end: no archive file could be created.
    if (!diagnostic::write_report(results)) return 1;
    std::fputs("Diagnostic finished\n", stdout);
    return 0;
}

}  // namespace

int main() {
    // Before anything opens a file: a closed standard stream would lend its
    // number to the archive, and the messages would land inside it.
    sys::ensure_std_streams_open();
    sys::ignore_sigpipe();
    sys::ignore_sigxfsz();
    // Whole lines, whether stdout is a terminal or not: a label appears
    // together with its result, after anything the check logged.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return could_not_complete("not enough memory");
    } catch (const std::exception& e) {
        return could_not_complete(e.what());
    } catch (...) {
        return could_not_complete("an unexpected failure");
    }
}
