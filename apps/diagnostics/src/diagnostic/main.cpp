// kestrow-diagnostics: examines the local Kestrow installation, prints one
// line per check and packs a report for support staff.
#include <cstdio>

#include "diagnostic/check_list.h"
#include "diagnostic/logging.h"
#include "diagnostic/run.h"
#include "diagnostic/write_report.h"
#include "sys/std_streams.h"

int main() {
    // Before anything opens a file: a closed standard stream would lend its
    // number to the archive, and the messages would land inside it.
    sys::ensure_std_streams_open();
    sys::ignore_sigpipe();
    sys::ignore_sigxfsz();
    // Whole lines, whether stdout is a terminal or not: a label appears
    // together with its result, after anything the check logged.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    diagnostic::init_logging();

    const auto checks = diagnostic::build_check_list();
    const auto results = diagnostic::run_checks(checks, stdout);
    // The one early end: no archive file could be created.
    if (!diagnostic::write_report(results)) return 1;

    std::fputs("Diagnostic finished\n", stdout);
    return 0;
}
