#include "sys/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "sys/env.h"

namespace sys {

bool is_capable_terminal(int fd) {
    if (::isatty(fd) != 1) return false;
    const auto term = non_empty_env_var("TERM");
    return term && *term != "dumb";
}

int terminal_columns(int fd) {
    winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void write_quietly(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace sys
