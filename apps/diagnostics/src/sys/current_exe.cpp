/*
 * Asks the kernel for a link's target through a buffer that grows until the answer surely fits,
 * and finds a bare program name's directory by walking PATH in order.
 */
#include "sys/current_exe.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

#include "sys/env.h"

namespace sys {

Result<Path> read_link(const Path& link) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return Error::from_os(errno);
        // readlink truncates silently: a full buffer may be a cut path.
        if (static_cast<std::size_t>(n) < buffer.size()) return Path(buffer.data(), static_cast<std::size_t>(n));
        // Sizes double from 256: a 300-byte target fills the first buffer and is read whole at
        // 512. A full buffer of 1 MiB ends the loop with an error.
        if (buffer.size() >= (1u << 20)) return Error::from_os(ENAMETOOLONG);
        buffer.resize(buffer.size() * 2);
    }
}

Result<Path> current_exe() { return read_link("/proc/self/exe"); }

std::optional<Path> started_from(const std::string& argv0) {
    if (argv0.empty()) return std::nullopt;
    // With a slash, PATH is not consulted.
    if (argv0.find('/') != std::string::npos) return parent_directory(argv0).value_or(Path("."));
    const auto path = non_empty_env_var("PATH");
    if (!path) return std::nullopt;
    for (const auto& item : colon_list(*path)) {
        const std::string dir = item.empty() ? std::string(".") : item;
        if (::access(join_path(dir, argv0).c_str(), X_OK) == 0) return dir;
    }
    return std::nullopt;
}

}  // namespace sys
