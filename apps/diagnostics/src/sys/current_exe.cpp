#include "sys/current_exe.h"

#include <unistd.h>

#include <vector>

namespace sys {

std::optional<Path> read_link(const Path& link) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        // readlink truncates silently: a full buffer may be a cut path.
        if (static_cast<std::size_t>(n) < buffer.size()) return Path(buffer.data(), static_cast<std::size_t>(n));
        if (buffer.size() >= (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<Path> current_exe() { return read_link("/proc/self/exe"); }

}  // namespace sys
