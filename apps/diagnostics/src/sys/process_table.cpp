#include "sys/process_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "sys/directory.h"
#include "sys/fd.h"

namespace sys {
namespace {

bool is_number(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

/// Reads a small /proc file whole; false when it vanished or failed.
bool read_proc_file(int dir_fd, const std::string& relative, std::string& text) {
    const Fd fd(::openat(dir_fd, relative.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    return ok;
}

}  // namespace

std::optional<std::string> command_name_from_stat(const std::string& stat_text) {
    // The name may itself hold parentheses, so take the outermost pair.
    const auto open = stat_text.find('(');
    const auto close = stat_text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    return stat_text.substr(open + 1, close - open - 1);
}

std::vector<std::string> process_names() {
    std::vector<std::string> names;
    const auto proc = open_directory("/proc");
    if (!proc) return names;
    // A listing cut short still names the processes seen so far.
    const auto listing = list_directory(*proc);
    if (!listing) return names;
    for (const auto& entry : listing->names) {
        if (!is_number(entry)) continue;
        std::string text;
        if (!read_proc_file(proc->get(), entry + "/stat", text)) continue;
        if (auto name = command_name_from_stat(text)) names.push_back(std::move(*name));
    }
    return names;
}

}  // namespace sys
