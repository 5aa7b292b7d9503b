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

/// How many columns `text` (valid UTF-8) takes at most: one for ASCII, two
/// for anything else, so a line measured here never wraps.
int display_columns(std::string_view text);

/// The status line for a terminal of `columns` columns, at most
/// `columns` - 1 wide: the `parts` joined by ", " (each whole or not at
/// all, after the first), then ": " and `name` shortened in its middle
/// with "…" when it would not fit. What comes first matters most, so a
/// narrow terminal keeps the percentage and drops the name.
/// `text` in lines of at most `width` display columns, broken at blanks
/// only, every line after the first indented by `indent` blanks. A path or
/// a URL (no blank in it) is never split, nor a command and its arguments
/// ("systemctl --user start kestrow.service"); what cannot fit a line of
/// its own gets one, however wide.
std::vector<std::string> wrap_text(std::string_view text, int width, int indent);

std::string fit_status(const std::vector<std::string>& parts, std::string_view name, int columns,
                       bool ascii = false);

}  // namespace diagnostic
