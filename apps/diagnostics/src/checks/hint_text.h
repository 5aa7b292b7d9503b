#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace diagnostic {

/// Advice is wrapped to the terminal at its blanks, but a command with its
/// arguments, a path or a URL must stay on one line to be copied whole. A
/// hint marks each such span with these two bytes, which no shown text
/// holds (outside text shows its controls as escapes); laying the hint out
/// drops them.
inline constexpr char kWholeBegin = '\x0e';
inline constexpr char kWholeEnd = '\x0f';

/// How a hint points to the manual page; shown with the page's path
/// instead when man would not find it by that name.
inline constexpr std::string_view kManualByName = "man kestrow-diagnostics";

/// `text` (safe text) marked to be kept on one line.
std::string whole(std::string_view text);

/// `text` as it reads, without the marks.
std::string unmarked(std::string_view text);

/// Words listed in a sentence: "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& words);

/// `text` as a POSIX shell takes it back as one word: as it is when every
/// byte is plain, else in single quotes.
std::string shell_quoted(const std::string& text);

/// A path as a word to paste into a shell: quoted as shell_quoted does when
/// it shows as it is, else as $'...' with every byte that is not printable
/// ASCII written \xNN, so the command names the real file and the screen
/// shows no control, format character or invalid byte.
std::string shell_word_for_path(const std::string& path);

/// A directory's path as shell_word_for_path gives it, ending in a slash:
/// `chown -R` given a symbolic link changes the link, not the directory it
/// leads to, and the slash makes it the directory.
std::string directory_word(const std::string& path);

}  // namespace diagnostic
