#include "sys/current_exe.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace sys {

Result<Path> read_link(const Path& link) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return Error::from_os(errno);
        // readlink truncates silently: a full buffer may be a cut path.
        if (static_cast<std::size_t>(n) < buffer.size()) return Path(buffer.data(), static_cast<std::size_t>(n));
        if (buffer.size() >= (1u << 20)) return Error::from_os(ENAMETOOLONG);
        buffer.resize(buffer.size() * 2);
    }
}

Result<Path> current_exe() { return read_link("/proc/self/exe"); }

}  // namespace sys
