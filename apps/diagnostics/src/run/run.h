#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "run/check_list.h"
#include "sys/port_listener.h"

namespace diagnostic {

class Console;

/// The processes that listen on the service's port, asked only when a ping
/// answer cannot have come from Kestrow's service.
using PortOwners = std::function<std::vector<sys::PortListener>()>;

/// Runs every check in order, writing each check line to the console's
/// standard output as the check ends, and gives back the results in run
/// order. Each failed check's hint goes to the console once every check
/// has run, when one finding may change another's: a ping answered while
/// the unit is not active and no kestrow-core runs came from another
/// program, which `port_owners` names (the real /proc when none is given).
std::vector<DiagnosticResult> run_checks(const CheckList& checks, Console& console,
                                         const PortOwners& port_owners = PortOwners());

/// "3 of 10 checks failed: process, service, ping." or "All 10 checks passed."
std::string failed_checks_summary(const CheckList& checks, const std::vector<DiagnosticResult>& results);

}  // namespace diagnostic
