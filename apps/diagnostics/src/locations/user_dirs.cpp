#include "locations/user_dirs.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

/// What one line says of Documents: nothing (another line), a directory,
/// or why the Documents line it is names none.
struct LineVerdict {
    bool documents_line = false;
    std::optional<sys::Path> directory;
    NoDocuments why = NoDocuments::Unsupported;
};

LineVerdict judge_line(std::string_view line, const sys::Path& home) {
    LineVerdict verdict;
    // A path handed to the system would end at the NUL and name another file.
    if (line.find('\0') != std::string_view::npos) return verdict;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return verdict;
    if (sys::trim(line.substr(0, equals), " \t") != "XDG_DOCUMENTS_DIR") return verdict;
    verdict.documents_line = true;
    const auto value = sys::trim(line.substr(equals + 1), " \t");
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        // A quoted value with a CR after it looks right in every editor.
        const bool cr = !value.empty() && value.back() == '\r' && value.size() >= 3 && value.front() == '"' &&
                        value[value.size() - 2] == '"';
        verdict.why = cr ? NoDocuments::CarriageReturn : NoDocuments::Unquoted;
        return verdict;
    }
    const auto inner = value.substr(1, value.size() - 2);

    constexpr std::string_view kHome = "$HOME/";
    if (inner == kHome) return verdict;  // the convention's way of disabling a directory
    if (inner.substr(0, kHome.size()) == kHome)
        verdict.directory = sys::join_path(home, unescape(inner.substr(kHome.size())));
    else if (!inner.empty() && inner.front() == '/')
        verdict.directory = unescape(inner);
    return verdict;
}

}  // namespace

sys::Result<sys::Path, NoDocuments> lookup_documents(const sys::Path& file, const sys::Path& home) {
    auto lines = sys::LineReader::open(file, MAX_USER_DIRS_LINE);
    if (!lines) return lines.error().kind == sys::ErrorKind::NotFound ? NoDocuments::NoFile : NoDocuments::Unreadable;
    std::optional<NoDocuments> why;
    for (;;) {
        const auto line = lines->next();
        if (!line) return NoDocuments::Unreadable;
        if (!*line) return why.value_or(NoDocuments::NoLine);
        if ((*line)->empty()) continue;
        auto verdict = judge_line(**line, home);
        if (verdict.directory) return std::move(*verdict.directory);
        if (verdict.documents_line && !why) why = verdict.why;
    }
}

}  // namespace diagnostic
