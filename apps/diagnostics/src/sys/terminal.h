#pragma once
#include <cstdint>
#include <string_view>

namespace sys {

/// To the line's start, then clear to its end: what erases a status line.
constexpr char ERASE_LINE[] = "\r\x1b[K";

/// Whether `fd` is a terminal at all (isatty).
bool is_terminal(int fd);

/// Whether `fd` is a terminal that takes cursor controls: a tty, with TERM
/// set, not "dumb", and known to the terminfo database (a name it does not
/// know is a terminal nobody described, so nothing is assumed of it).
bool is_capable_terminal(int fd);

/// The width of the terminal on `fd` in columns; 80 when it does not say.
int terminal_columns(int fd);

/// The columns a terminal gives the printable character `code` (a code
/// point), by the C library's table for UTF-8 (wcwidth): 0 for a combining
/// mark, 2 for a wide one. Two for a character that table does not know,
/// so that a line measured by it never wraps.
int character_columns(std::uint32_t code);

/// Writes all of `text` to `fd`, retrying after signals; gives up quietly
/// on any other failure (what it writes is only a courtesy).
void write_quietly(int fd, std::string_view text);

}  // namespace sys
