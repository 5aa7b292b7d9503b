#include "diagnostic/status_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "diagnostic/hint_text.h"
#include "sys/terminal.h"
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

/// Columns of the code point that starts at `at` (two for a stray byte, shown as U+FFFD at most that wide).
int width_of(std::string_view text, std::size_t at) {
    if (static_cast<unsigned char>(text[at]) < 0x80) return 1;
    const std::size_t n = sys::utf8_sequence_length(text.substr(at));
    return n == 0 ? 2 : sys::character_columns(sys::utf8_code_point(text.substr(at, n)));
}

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

std::vector<std::string> wrap_text(std::string_view text, int width, int indent) {
    // The units that are never broken: what lies between two blanks, a
    // blank inside a marked span not counting; the marks themselves go.
    std::vector<std::string> units;
    std::string unit;
    bool inside = false;
    for (const char c : text) {
        if (c == kWholeBegin || c == kWholeEnd) {
            inside = c == kWholeBegin;
        } else if (c == ' ' && !inside) {
            if (!unit.empty()) units.push_back(std::move(unit));
            unit.clear();
        } else {
            unit += c;
        }
    }
    if (!unit.empty()) units.push_back(std::move(unit));
    std::vector<std::string> lines;
    std::string line;
    int used = 0;
    const std::string margin(static_cast<std::size_t>(std::max(indent, 0)), ' ');
    for (const auto& unit_text : units) {
        const int columns = display_columns(unit_text);
        if (!line.empty() && used + 1 + columns > width) {
            lines.push_back(line);
            line = margin;
            used = static_cast<int>(margin.size());
        }
        if (!line.empty() && line != margin) {
            line += ' ';
            ++used;
        }
        line += unit_text;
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
