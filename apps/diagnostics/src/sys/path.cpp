#include "sys/path.h"

namespace sys {

Path join_path(const Path& base, const Path& name) {
    if (!name.empty() && name.front() == '/') return name;
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

}  // namespace sys
