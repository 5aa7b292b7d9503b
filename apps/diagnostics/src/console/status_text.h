#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace diagnostic {

/// A size as a person reads it: "512 bytes", "3.4 KiB", "1.6 GiB".
std::string human_size(std::uint64_t bytes);

/// Two sizes in the unit of the larger, said once: "20.9/31.0 MiB".
std::string size_of_total(std::uint64_t done, std::uint64_t total);

/// How many columns a terminal gives `text` (safe text: no controls), by
/// the C library's UTF-8 table; two for what it does not know.
int display_columns(std::string_view text);

/// `text` in lines of at most `width` display columns, broken at blanks
/// only, every line after the first indented by `indent` blanks. A span
/// marked whole (a command and its arguments, a path, a URL) is never
/// split, and what cannot fit a line gets one of its own, however wide.
/// The marks are dropped.
std::vector<std::string> wrap_text(std::string_view text, int width, int indent);

/// The status line `text` (safe text, a span marked whole counting as one
/// word) for a terminal of `columns` columns, at most `columns` - 1 wide:
/// as many of its words as fit, from its start, never a part of one (but
/// for a first word wider than the terminal), without the punctuation left
/// dangling at the end. What comes first matters most, so a narrow
/// terminal keeps the percentage and drops the name.
std::string fit_status(std::string_view text, int columns);

}  // namespace diagnostic
