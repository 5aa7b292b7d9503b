/*
 * Builds the list of checks in the order they run: the program's own path, the program files
 * beside it, the process, the service, the ping and last the two settings files. Building it runs
 * no check, but some inputs are already worked out here.
 */
#include "diagnostic/check_list.h"

#include "diagnostic/binaries/binary_diagnostic.h"
#include "diagnostic/db/db_diagnostic.h"
#include "diagnostic/db/templates.h"
#include "diagnostic/locations.h"
#include "diagnostic/ping/http_ping.h"
#include "diagnostic/ping/ping_diagnostic.h"
#include "diagnostic/process_diagnostic.h"
#include "diagnostic/tool_path_diagnostic.h"
#include "linux/diagnostics/service/service_diagnostic.h"
#include "sys/child_process.h"
#include "sys/current_exe.h"
#include "sys/process_table.h"

namespace diagnostic {

CheckList build_check_list() {
    CheckList checks;
    // The checks get the operating system's real answers here; tests give them fakes.
    checks.push_back(std::make_unique<ToolPathDiagnostic>(sys::current_exe()));
    // One check for each program. `sys::current_exe` is handed over uncalled, so each check asks
    // for the path when it runs; the check above gets the answer itself, taken now.
    for (const char* binary : {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"})
        checks.push_back(std::make_unique<BinaryDiagnostic>(binary, sys::current_exe));
    checks.push_back(std::make_unique<ProcessDiagnostic>("kestrow-core", sys::process_names));
    checks.push_back(std::make_unique<ServiceDiagnostic>("kestrow.service", sys::run_child));
    // The loopback address keeps the ping on this machine.
    checks.push_back(std::make_unique<PingDiagnostic>("http://127.0.0.1:24802/ping", "Ping kestrow-service",
                                                      [](const std::string& url, std::chrono::milliseconds budget) {
                                                          return http_ping(url, budget);
                                                      }));
    // A missing config directory is reported here, before the first check line.
    checks.push_back(std::make_unique<DbDiagnostic>(DB_TEMPLATE, settings_path("db.json")));
    // Both settings files get the same kind of check, each against its own template.
    checks.push_back(std::make_unique<DbDiagnostic>(LOCAL_TEMPLATE, settings_path("local.json")));
    return checks;
}

}  // namespace diagnostic
