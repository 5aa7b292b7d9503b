#include "diagnostic/check_list.h"

#include "diagnostic/binaries/binary_diagnostic.h"
#include "diagnostic/db/db_diagnostic.h"
#include "diagnostic/db/templates.h"
#include "diagnostic/locations.h"
#include "diagnostic/ping/ping_diagnostic.h"
#include "diagnostic/process_diagnostic.h"
#include "diagnostic/tool_path_diagnostic.h"
#include "linux/diagnostics/service/service_diagnostic.h"

namespace diagnostic {

CheckList build_check_list() {
    CheckList checks;
    checks.push_back(std::make_unique<ToolPathDiagnostic>(ToolPathDiagnostic::running_program_label()));
    for (const char* binary : {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"})
        checks.push_back(std::make_unique<BinaryDiagnostic>(binary));
    checks.push_back(std::make_unique<ProcessDiagnostic>("kestrow-core"));
    checks.push_back(std::make_unique<ServiceDiagnostic>("kestrow.service"));
    checks.push_back(std::make_unique<PingDiagnostic>("http://127.0.0.1:24802/ping", "Ping kestrow-service"));
    // A missing config directory is reported here, before the first check line.
    checks.push_back(std::make_unique<DbDiagnostic>(DB_TEMPLATE, settings_path("db.json")));
    checks.push_back(std::make_unique<DbDiagnostic>(LOCAL_TEMPLATE, settings_path("local.json")));
    return checks;
}

}  // namespace diagnostic
