#pragma once
#include <memory>
#include <vector>

#include "diagnostic/diagnostic.h"

namespace diagnostic {

using CheckList = std::vector<std::unique_ptr<Diagnostic>>;

/// The fixed checks of the Kestrow installation, in run order.
CheckList build_check_list();

}  // namespace diagnostic
