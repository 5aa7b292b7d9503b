#pragma once
#include <memory>
#include <string>
#include <vector>

#include "diagnostic/diagnostic.h"

namespace diagnostic {

/// A check of the list, with what a person waits for while it runs (the
/// terminal's status line shows it when the check takes a while).
struct ListedCheck {
    std::unique_ptr<Diagnostic> check;
    std::string waiting_for;
};

using CheckList = std::vector<ListedCheck>;

/// The fixed checks of the Kestrow installation, in run order.
CheckList build_check_list();

}  // namespace diagnostic
