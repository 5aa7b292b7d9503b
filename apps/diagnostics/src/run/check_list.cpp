/*
 * Assembles the ordered list that run_checks later works through, one entry per check with its
 * waiting text and short name. No check is run here: each entry holds a Diagnostic, in several
 * cases with the function it will ask, such as sys::process_names or http_ping, passed uncalled.
 * Some inputs, such as the program's own path and the settings paths, are resolved while the list
 * is built. The order of the add calls is the order of the check lines and of the names in the
 * failure summary.
 */
#include "run/check_list.h"

#include <utility>

#include "checks/binaries/binary_diagnostic.h"
#include "checks/own_path/tool_path_diagnostic.h"
#include "checks/ping/http_ping.h"
#include "checks/ping/ping_diagnostic.h"
#include "checks/process/process_diagnostic.h"
#include "checks/product.h"
#include "checks/service/service_diagnostic.h"
#include "checks/settings/db_diagnostic.h"
#include "checks/settings/templates.h"
#include "console/console.h"
#include "locations/locations.h"
#include "sys/child_process.h"
#include "sys/current_exe.h"
#include "sys/process_table.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

constexpr int kPingSeconds = 30;  // the ping's own budget

}  // namespace

CheckList build_check_list(Console& console, const std::string& argv0, const std::optional<sys::Account>& user) {
    CheckList checks;
    const auto add = [&checks](std::unique_ptr<Diagnostic> check, std::string waiting_for, std::string short_name) {
        checks.push_back(ListedCheck{std::move(check), std::move(waiting_for), std::move(short_name)});
    };
    // The checks get the operating system's real answers here; tests give them fakes.
    add(std::make_unique<ToolPathDiagnostic>(sys::current_exe()), "Finding this program's own path", "own path");
    // One entry per program, so the list's length follows product_programs(): with four programs
    // it is 1 + 4 + 3 + 2 = 10.
    const std::vector<std::string>& programs = product_programs();
    for (const auto& binary : programs)
        add(std::make_unique<BinaryDiagnostic>(binary, sys::current_exe,
                                               BinaryDiagnostic::Siblings{programs, sys::started_from(argv0)}),
            "Looking for " + binary + " beside this program", binary);
    add(std::make_unique<ProcessDiagnostic>(CORE_PROCESS, sys::process_names), "Reading the process table",
        "process");
    add(std::make_unique<ServiceDiagnostic>(SERVICE_UNIT, sys::run_child, sys::run_child_bounded),
        std::string("Asking systemctl --user about ") + SERVICE_UNIT + "; Ctrl-C stops the run", "service");
    add(std::make_unique<PingDiagnostic>(ping_url(), "Ping kestrow-service", http_ping), "Waiting for Kestrow's service",
        "ping");
    // back() is the ping only while this directly follows its add; an entry added in between would
    // take the limit instead.
    checks.back().waiting_limit = kPingSeconds;
    // A missing config directory is reported here, before the first check line.
    for (const auto& [json_template, name] : {std::pair{DB_TEMPLATE, DB_SETTINGS}, std::pair{LOCAL_TEMPLATE, LOCAL_SETTINGS}}) {
        auto found = settings_path(name);
        if (!found) console.say(found.error().message);
        sys::Path path = found.value_or(sys::Path());  // the check then says " doesn't exist"
        // Built before the next statement moves path away; reading it afterwards would give the
        // text of a moved-from path.
        std::string waiting_for = "Reading " + sys::display_text(path);
        add(std::make_unique<DbDiagnostic>(json_template, std::move(path), user), std::move(waiting_for), name);
    }
    return checks;
}

}  // namespace diagnostic
