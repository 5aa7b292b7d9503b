#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checks/diagnostic.h"
#include "checks/product.h"
#include "sys/file_rights.h"

namespace diagnostic {

/// A check of the list, with what a person waits for while it runs (the
/// terminal's status line shows it when the check takes a while).
struct ListedCheck {
    std::unique_ptr<Diagnostic> check;
    std::string waiting_for;
    std::string short_name;  // in the summary of failed checks: "process", "ping"
    int waiting_limit = 0;   // the seconds it may wait at most, when it has a limit
};

using CheckList = std::vector<ListedCheck>;

class Console;

/// The fixed checks of the Kestrow installation, in run order. A missing
/// configuration directory is reported on the console here, before any check line.
/// `argv0` is how the program was started, for where the product's programs are looked for.
/// `user`, when root runs for another account, is whose rights the settings files are read with.
CheckList build_check_list(Console& console, const std::string& argv0 = std::string(),
                           const std::optional<sys::Account>& user = std::nullopt);

}  // namespace diagnostic
