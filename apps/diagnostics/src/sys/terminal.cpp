#include "sys/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cwchar>
#include <locale.h>

#include <cerrno>

#include "sys/env.h"

namespace sys {

bool is_capable_terminal(int fd) {
    if (::isatty(fd) != 1) return false;
    const auto term = non_empty_env_var("TERM");
    return term && *term != "dumb";
}

int character_columns(std::uint32_t code) {
    if (code < 0x80) return 1;
    // The table of a UTF-8 locale, whatever the process's own locale is;
    // uselocale changes only the calling thread's.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) return 2;
    const locale_t previous = ::uselocale(utf8);
    const int columns = ::wcwidth(static_cast<wchar_t>(code));
    ::uselocale(previous);
    return columns < 0 ? 2 : columns;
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
