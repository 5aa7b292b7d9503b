#include "sys/utf8.h"

#include <cstddef>
#include <cstdint>

#include "sys/text.h"

namespace sys {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// Whether every byte is printable ASCII: then the text is valid UTF-8
/// with nothing to escape, the common case of a path.
bool is_plain_ascii(std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) return false;
    }
    return true;
}

/// Appends "\\xNN": a byte shown by its value.
void append_byte_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    append_hex(out, byte, 2);
}

/// Appends "\\u{XXXX}": a code point shown by its number.
void append_code_point_escape(std::string& out, std::uint32_t point) {
    out += "\\u{";
    append_hex(out, point, 4, HexCase::Upper);
    out += '}';
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    if (is_plain_ascii(bytes)) return true;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_next(bytes.substr(i));
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

void Utf8Validator::feed(std::string_view piece) {
    if (!valid_) return;
    if (!pending_.empty()) {
        // Complete the one sequence that the last piece began, and judge it.
        const std::string joined = pending_ + std::string(piece.substr(0, 4 - pending_.size()));
        const Utf8Step step = utf8_next(joined);
        if (!step.valid) {
            // A maximal subpart that takes all there is was cut short again
            // (joined is then the whole piece and less than four bytes).
            if (step.length < joined.size()) valid_ = false;
            else pending_ = joined;
            return;
        }
        piece.remove_prefix(step.length - pending_.size());
        pending_.clear();
    }
    for (std::size_t i = 0; i < piece.size();) {
        const Utf8Step step = utf8_next(piece.substr(i));
        if (!step.valid) {
            // A sequence cut off by the end of the piece waits for the next one.
            if (i + step.length == piece.size()) pending_ = std::string(piece.substr(i));
            else valid_ = false;
            return;
        }
        i += step.length;
    }
}

std::string repaired_utf8(std::string_view bytes) {
    if (is_plain_ascii(bytes)) return std::string(bytes);  // paths mostly are
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_next(bytes.substr(i));
        if (step.valid)
            text.append(bytes, i, step.length);
        else
            text += kReplacement;
        i += step.length;
    }
    return text;
}

// What reorders or hides text on a screen: Unicode's format characters
// (general category Cf: bidirectional overrides and isolates, zero-width
// joiners, U+FEFF and the like), and the line and paragraph separators.
bool is_format_character(std::uint32_t c) {
    static constexpr std::uint32_t kRanges[][2] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const auto& range : kRanges)
        if (c >= range[0] && c <= range[1]) return true;
    return false;
}

std::string ascii_text(std::string_view text) {
    if (is_plain_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_next(text.substr(i));
        if (!step.valid) {
            for (std::size_t k = 0; k < step.length; ++k) append_byte_escape(out, static_cast<unsigned char>(text[i + k]));
        } else if (step.code_point < 0x80) {
            out += text[i];
        } else if (step.code_point == 0x2026) {
            out += "...";
        } else {
            append_code_point_escape(out, step.code_point);
        }
        i += step.length;
    }
    return out;
}

std::string display_text(std::string_view bytes) {
    if (is_plain_ascii(bytes)) return std::string(bytes);  // nothing to repair or escape
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_next(bytes.substr(i));
        const std::uint32_t c = step.code_point;
        if (!step.valid) {
            text += kReplacement;
        } else if (c < 0x20 || c == 0x7F) {
            append_byte_escape(text, static_cast<unsigned char>(c));
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0xA0) {
            // The C1 controls (CSI among them).
            text += "\\u00";
            append_hex(text, c, 2);
        } else if (is_format_character(c)) {
            // What reorders or hides text.
            append_code_point_escape(text, c);
        } else {
            text.append(bytes, i, step.length);
        }
        i += step.length;
    }
    return text;
}

}  // namespace sys
