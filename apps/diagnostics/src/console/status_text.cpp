#include "console/status_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "checks/hint_text.h"
#include "sys/terminal.h"
#include "sys/text.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

/// A code point as text on a screen: its bytes and its columns.
struct Glyph {
    std::size_t bytes;
    int columns;
};

/// The glyph that starts at `at`: a stray byte is one byte and two columns
/// (shown as U+FFFD, at most that wide).
Glyph glyph_at(std::string_view text, std::size_t at) {
    const sys::Utf8Step step = sys::utf8_next(text.substr(at));
    if (!step.valid) return {1, 2};
    return {step.length, step.code_point < 0x80 ? 1 : sys::character_columns(step.code_point)};
}

/// The longest start of `text` within `room` columns.
std::string_view head_within(std::string_view text, int room) {
    std::size_t end = 0;
    int used = 0;
    while (end < text.size()) {
        const Glyph glyph = glyph_at(text, end);
        if (used + glyph.columns > room) break;
        used += glyph.columns;
        end += glyph.bytes;
    }
    return text.substr(0, end);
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

/// A word of a text to wrap: what lies between two blanks, a blank inside
/// a marked span not counting, the marks dropped.
struct Word {
    std::string text;
    bool marked = false;  // it held a marked span: never broken
};

std::vector<Word> words_of(std::string_view text) {
    std::vector<Word> words;
    Word word;
    bool inside = false;
    for (const char c : text) {
        if (c == kWholeBegin || c == kWholeEnd) {
            inside = c == kWholeBegin;
            word.marked = true;
        } else if (c == ' ' && !inside) {
            if (!word.text.empty()) words.push_back(std::move(word));
            word = Word();
        } else {
            word.text += c;
        }
    }
    if (!word.text.empty()) words.push_back(std::move(word));
    return words;
}

/// A path too wide for a line, in pieces that each end at a "/" (the last
/// one at its end); any other word as it is.
std::vector<std::string> pieces_of(const Word& word, int width) {
    if (word.marked || display_columns(word.text) <= width || word.text.find('/') == std::string::npos)
        return {word.text};
    std::vector<std::string> pieces;
    std::size_t from = 0;
    // A leading "/" stays with the name after it.
    for (auto slash = word.text.find('/', 1); slash != std::string::npos; slash = word.text.find('/', slash + 1)) {
        if (slash + 1 < word.text.size()) {
            pieces.push_back(word.text.substr(from, slash + 1 - from));
            from = slash + 1;
        }
    }
    pieces.push_back(word.text.substr(from));
    return pieces;
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, int width, int indent) {
    std::vector<std::string> lines;
    std::string line;
    int used = 0;
    const std::string margin(static_cast<std::size_t>(std::max(indent, 0)), ' ');
    const auto new_line = [&] {
        lines.push_back(line);
        line = margin;
        used = static_cast<int>(margin.size());
    };
    for (const auto& word : words_of(text)) {
        const auto pieces = pieces_of(word, width - static_cast<int>(margin.size()));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // The first piece follows a blank; the others go on where the one before ended.
            const int columns = display_columns(pieces[i]);
            const bool after_blank = i == 0 && !line.empty() && line != margin;
            if (!line.empty() && line != margin && used + (after_blank ? 1 : 0) + columns > width) new_line();
            if (i == 0 && !line.empty() && line != margin) {
                line += ' ';
                ++used;
            }
            line += pieces[i];
            used += columns;
        }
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
    for (std::size_t at = 0; at < text.size();) {
        const Glyph glyph = glyph_at(text, at);
        columns += glyph.columns;
        at += glyph.bytes;
    }
    return columns;
}

std::string fit_status(std::string_view text, int columns) {
    const int room = std::max(columns - 1, 0);
    const auto words = words_of(text);
    if (words.empty()) return std::string();
    std::vector<std::string> texts;
    for (const auto& word : words) texts.push_back(word.text);
    const std::string whole_line = sys::join(texts, " ");
    // Cut short, a line ends on a word, not on the comma or colon that led to the next.
    const auto ended = [](std::string line) {
        while (!line.empty() && (line.back() == ',' || line.back() == ':' || line.back() == ';')) line.pop_back();
        return line;
    };
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string candidate = line.empty() ? words[i].text : line + " " + words[i].text;
        if (display_columns(i + 1 < words.size() ? ended(candidate) : candidate) > room) {
            if (line.empty()) return std::string(head_within(whole_line, room));
            return ended(line);
        }
        line = candidate;
    }
    return line;
}

}  // namespace diagnostic
