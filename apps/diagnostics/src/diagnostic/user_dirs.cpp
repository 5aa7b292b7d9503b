#include "diagnostic/user_dirs.h"

#include "sys/line_reader.h"
#include "sys/text.h"

namespace diagnostic {
namespace {

/// Drops each backslash and takes the byte after it literally.
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') {
            if (++i == s.size()) break;  // a trailing backslash is dropped
        }
        out += s[i];
    }
    return out;
}

}  // namespace

std::optional<sys::Path> documents_from_user_dirs_line(std::string_view line, const sys::Path& home) {
    // A path handed to the system would end at the NUL and name another file.
    if (line.find('\0') != std::string_view::npos) return std::nullopt;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    if (sys::trim(line.substr(0, equals), " \t") != "XDG_DOCUMENTS_DIR") return std::nullopt;
    const auto value = sys::trim(line.substr(equals + 1), " \t");
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    const auto inner = value.substr(1, value.size() - 2);

    constexpr std::string_view kHome = "$HOME/";
    if (inner == kHome) return std::nullopt;  // the convention's way of disabling a directory
    if (inner.substr(0, kHome.size()) == kHome) return sys::join_path(home, unescape(inner.substr(kHome.size())));
    if (!inner.empty() && inner.front() == '/') return unescape(inner);
    return std::nullopt;
}

std::optional<sys::Path> documents_from_user_dirs_file(const sys::Path& file, const sys::Path& home) {
    sys::LineReader lines(file, MAX_USER_DIRS_LINE);
    while (const auto line = lines.next()) {
        if (line->empty()) continue;
        if (auto found = documents_from_user_dirs_line(*line, home)) return found;
    }
    return std::nullopt;
}

}  // namespace diagnostic
