#include "diagnostic/status_text.h"

#include <algorithm>
#include <cstdio>

#include "sys/utf8.h"

namespace diagnostic {
namespace {

constexpr std::string_view kUtf8Ellipsis = "\xE2\x80\xA6";  // U+2026
constexpr int kLeastName = 6;                          // a name shorter than this says nothing

/// Bytes of the code point that starts at `at` (1 for a stray byte).
std::size_t step(std::string_view text, std::size_t at) {
    const std::size_t n = sys::utf8_sequence_length(text.substr(at));
    return n == 0 ? 1 : n;
}

int width_of(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]) < 0x80 ? 1 : 2; }

/// The longest start of `text` within `room` columns.
std::string_view head_within(std::string_view text, int room) {
    std::size_t end = 0;
    int used = 0;
    while (end < text.size() && used + width_of(text, end) <= room) {
        used += width_of(text, end);
        end += step(text, end);
    }
    return text.substr(0, end);
}

/// The longest end of `text` within `room` columns.
std::string_view tail_within(std::string_view text, int room) {
    // The starts of code points, from the back.
    std::size_t start = text.size();
    int used = 0;
    while (start > 0) {
        std::size_t at = start - 1;
        while (at > 0 && sys::is_utf8_continuation(static_cast<unsigned char>(text[at]))) --at;
        const int w = width_of(text, at);
        if (used + w > room) break;
        used += w;
        start = at;
    }
    return text.substr(start);
}

/// `name` within `room` columns, its middle given up first.
std::string shortened(std::string_view name, int room, bool ascii) {
    if (display_columns(name) <= room) return std::string(name);
    const std::string_view kEllipsis = ascii ? std::string_view("...") : kUtf8Ellipsis;
    const int ellipsis = display_columns(kEllipsis);
    const int left = (room - ellipsis) / 2;
    const std::string_view head = head_within(name, left);
    const std::string_view tail = tail_within(name, room - ellipsis - display_columns(head));
    return std::string(head) + std::string(kEllipsis) + std::string(tail);
}

}  // namespace

namespace {

/// The binary unit that `bytes` is best shown in (at least 1 in it, but for
/// bytes), and its size in bytes.
struct SizeUnit {
    const char* name;
    double scale;
};

SizeUnit unit_for(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    SizeUnit unit{kUnits[0], 1.0};
    for (std::size_t i = 1; i < std::size(kUnits) && static_cast<double>(bytes) / unit.scale >= 1024.0; ++i)
        unit = {kUnits[i], unit.scale * 1024.0};
    return unit;
}

}  // namespace

namespace {

/// The programs whose command lines the hints show.
bool starts_command(std::string_view word) {
    for (std::string_view name : {"systemctl", "journalctl", "unzip", "sudo", "install", "mv", "sed", "ls", "man",
                                  "ulimit", "xdg-user-dirs-update"})
        if (word == name) return true;
    return word.rfind("no_proxy=", 0) == 0;
}

/// Whether a word after a command is one of its arguments: an option, a
/// number, a path, a unit, a quoted word, or one of the few plain words the
/// hints give as subcommands.
bool continues_command(std::string_view word) {
    if (word.empty()) return false;
    if (word[0] == '-' || word.find_first_of("./$=*\"'~") != std::string_view::npos) return true;
    if (word.find_first_not_of("0123456789") == std::string_view::npos) return true;
    for (std::string_view plain : {"start", "stop", "restart", "status", "enable", "unmask", "daemon-reload", "chown",
                                   "unlimited", "kestrow-diagnostics", "kestrow.service"})
        if (word == plain) return true;
    return false;
}

/// Whether a word ends a sentence part (a command ends with it).
bool ends_clause(std::string_view word) {
    const char last = word.empty() ? ' ' : word.back();
    return last == ',' || last == ';' || last == ')' || last == ':' || (last == '.' && word.size() > 1);
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, int width, int indent) {
    // Words, then the units that are never broken: a command with its arguments, or one word.
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < text.size();) {
        const auto blank = text.find(' ', at);
        const auto end = blank == std::string_view::npos ? text.size() : blank;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::string> units;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string unit(words[i]);
        if (starts_command(words[i]) && !ends_clause(words[i])) {
            while (i + 1 < words.size() && continues_command(words[i + 1])) {
                unit += " " + std::string(words[++i]);
                if (ends_clause(words[i])) break;
            }
        }
        units.push_back(std::move(unit));
    }
    std::vector<std::string> lines;
    std::string line;
    int used = 0;
    const std::string margin(static_cast<std::size_t>(std::max(indent, 0)), ' ');
    for (const auto& unit : units) {
        const int columns = display_columns(unit);
        if (!line.empty() && used + 1 + columns > width) {
            lines.push_back(line);
            line = margin;
            used = static_cast<int>(margin.size());
        }
        if (!line.empty() && line != margin) {
            line += ' ';
            ++used;
        }
        line += unit;
        used += columns;
    }
    if (!line.empty() && line != margin) lines.push_back(line);
    return lines;
}

std::string human_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const SizeUnit unit = unit_for(bytes);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / unit.scale, unit.name);
    return text;
}

std::string size_of_total(std::uint64_t done, std::uint64_t total) {
    const SizeUnit unit = unit_for(total);
    char text[64];
    if (unit.scale == 1.0)
        std::snprintf(text, sizeof text, "%llu/%llu B", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total));
    else
        std::snprintf(text, sizeof text, "%.1f/%.1f %s", static_cast<double>(done) / unit.scale,
                      static_cast<double>(total) / unit.scale, unit.name);
    return text;
}

int display_columns(std::string_view text) {
    int columns = 0;
    for (std::size_t at = 0; at < text.size(); at += step(text, at)) columns += width_of(text, at);
    return columns;
}

std::string fit_status(const std::vector<std::string>& parts, std::string_view name, int columns, bool ascii) {
    const int room = std::max(columns - 1, 0);
    std::string text;
    for (const auto& part : parts) {
        const std::string candidate = text.empty() ? part : text + ", " + part;
        if (display_columns(candidate) > room) {
            if (text.empty()) return std::string(head_within(part, room));
            break;
        }
        text = candidate;
    }
    if (name.empty()) return text;
    const int left = room - display_columns(text) - (text.empty() ? 0 : 2);
    if (left < kLeastName) return text;
    return text.empty() ? shortened(name, left, ascii) : text + ": " + shortened(name, left, ascii);
}

}  // namespace diagnostic
