#include "sys/path.h"

namespace sys {

Path join_path(const Path& base, const Path& name) {
    if (!name.empty() && name.front() == '/') return name;
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

std::optional<Path> parent_directory(const Path& path) {
    auto end = path.find_last_not_of('/');
    if (end == Path::npos) return std::nullopt;  // "" or only slashes: the root
    const auto slash = path.rfind('/', end);
    if (slash == Path::npos) return Path();  // a bare name: an empty directory part
    const auto dir_end = path.find_last_not_of('/', slash);
    if (dir_end == Path::npos) return Path("/");
    return path.substr(0, dir_end + 1);
}

}  // namespace sys
