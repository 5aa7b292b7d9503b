#include "sys/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cwchar>
#include <locale.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sys/env.h"
#include "sys/file_status.h"
#include "sys/locale_files.h"
#include "sys/text.h"

namespace sys {

namespace {

/// Whether the terminfo database holds an entry for `term`, looked for as
/// ncurses does: TERMINFO, ~/.terminfo, TERMINFO_DIRS, then the system's
/// directories. A name that would lead out of a directory has none.
bool terminfo_knows(const std::string& term) {
    if (term.find('/') != std::string::npos || term[0] == '.') return false;
    std::vector<std::string> roots;
    if (const auto dir = non_empty_env_var("TERMINFO")) roots.push_back(*dir);
    if (const auto home = non_empty_env_var("HOME")) roots.push_back(*home + "/.terminfo");
    if (const auto dirs = non_empty_env_var("TERMINFO_DIRS"))
        for (auto& dir : colon_list(*dirs))
            if (!dir.empty()) roots.push_back(std::move(dir));  // empty: the system's, which follow
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) roots.emplace_back(dir);
    std::string hex;
    append_hex(hex, static_cast<unsigned char>(term[0]), 2);
    for (const auto& root : roots)
        for (const std::string& first : {std::string(1, term[0]), hex})
            if (file_status(root + "/" + first + "/" + term)) return true;
    return false;
}

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

bool is_capable_terminal(int fd) {
    if (!is_terminal(fd)) return false;
    const auto term = non_empty_env_var("TERM");
    return term && *term != "dumb" && terminfo_knows(*term);
}

int character_columns(std::uint32_t code) {
    if (code < 0x80) return 1;
    // The table of a UTF-8 locale, whatever the process's own locale is;
    // uselocale changes only the calling thread's.
    static const locale_t utf8 = new_character_locale("C.UTF-8");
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
