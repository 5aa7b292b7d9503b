#include "sys/utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sys {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at`, or 0; in `valid_prefix` the
// length of the maximal subpart that was valid before the sequence broke
// (at least 1, so an ill-formed byte is always consumed).
std::size_t sequence_length(std::string_view s, std::size_t at, std::size_t& valid_prefix) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    valid_prefix = 1;
    const auto lead = utf8_lead(byte(at));
    if (!lead) return 0;
    const std::size_t need = lead->follow + 1;
    for (std::size_t i = 1; i < need; ++i) {
        if (at + i >= s.size()) return 0;
        const unsigned char c = byte(at + i);
        const unsigned char lo = i == 1 ? lead->low : 0x80;
        const unsigned char hi = i == 1 ? lead->high : 0xBF;
        if (c < lo || c > hi) return 0;
        valid_prefix = i + 1;
    }
    return need;
}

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
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

/// Appends "\\u{XXXX}": a code point shown by its number.
void append_code_point_escape(std::string& out, std::uint32_t point) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(point));
    out += escaped;
}

/// The code point of the well-formed sequence of `length` bytes at `s`.
std::uint32_t code_point(const char* s, std::size_t length) {
    const auto b = [s](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
    switch (length) {
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        default: return b(0);
    }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    if (is_plain_ascii(bytes)) return true;
    std::size_t i = 0, prefix = 0;
    while (i < bytes.size()) {
        const std::size_t n = sequence_length(bytes, i, prefix);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void Utf8Validator::feed(std::string_view piece) {
    if (!valid_) return;
    if (!pending_.empty()) {
        // Complete the one sequence that the last piece began, and judge it.
        const std::size_t want = utf8_claimed_length(static_cast<unsigned char>(pending_[0])) - pending_.size();
        const std::size_t take = std::min(want, piece.size());
        const std::string joined = pending_ + std::string(piece.substr(0, take));
        piece.remove_prefix(take);
        std::size_t prefix = 0;
        if (sequence_length(joined, 0, prefix) == 0) {
            if (prefix < joined.size() || take == want) {
                valid_ = false;
                return;
            }
            pending_ = joined;  // still short: the piece was too small
            return;
        }
        pending_.clear();
    }
    // A sequence cut off by the end of the piece waits for the next one.
    std::size_t cut = piece.size();
    for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
        const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
        if (is_utf8_continuation(byte)) continue;
        if (utf8_claimed_length(byte) > back) cut = piece.size() - back;
        break;
    }
    if (!is_valid_utf8(piece.substr(0, cut))) {
        valid_ = false;
        return;
    }
    pending_ = std::string(piece.substr(cut));
}

std::size_t utf8_sequence_length(std::string_view bytes) {
    if (bytes.empty()) return 0;
    std::size_t prefix = 0;
    return sequence_length(bytes, 0, prefix);
}

std::string repaired_utf8(std::string_view bytes) {
    if (is_plain_ascii(bytes)) return std::string(bytes);  // paths mostly are
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0, prefix = 0;
    while (i < bytes.size()) {
        const std::size_t n = sequence_length(bytes, i, prefix);
        if (n == 0) {
            text += kReplacement;
            i += prefix;
        } else {
            text.append(bytes.substr(i, n));
            i += n;
        }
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

std::uint32_t utf8_code_point(std::string_view sequence) {
    const std::size_t length = utf8_sequence_length(sequence);
    return length == 0 ? 0xFFFD : code_point(sequence.data(), length);
}

std::string ascii_text(std::string_view text) {
    if (is_plain_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : utf8_sequence_length(text.substr(i));
        if (length <= 1) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                append_byte_escape(out, c);
            }
            ++i;
            continue;
        }
        const std::uint32_t point = code_point(text.data() + i, length);
        if (point == 0x2026) {
            out += "...";
        } else {
            append_code_point_escape(out, point);
        }
        i += length;
    }
    return out;
}

std::string display_text(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (is_plain_ascii(bytes)) return std::string(bytes);  // nothing to repair or escape
    const std::string repaired = repaired_utf8(bytes);
    std::string text;
    text.reserve(repaired.size());
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        const auto c = static_cast<unsigned char>(repaired[i]);
        if (c < 0x20 || c == 0x7F) {
            append_byte_escape(text, c);
        } else if (c == 0xC2 && i + 1 < repaired.size() && static_cast<unsigned char>(repaired[i + 1]) < 0xA0) {
            // U+0080 to U+009F, the C1 controls (CSI among them), as two bytes.
            const auto low = static_cast<unsigned char>(repaired[++i]);
            text += "\\u00";
            text += kHex[low >> 4];
            text += kHex[low & 0xF];
        } else if (c >= 0xC2) {
            // A whole sequence (the text is repaired): shown, or escaped when it reorders or hides text.
            const std::size_t length = utf8_claimed_length(c);
            const std::uint32_t point = code_point(repaired.data() + i, length);
            if (is_format_character(point)) {
                append_code_point_escape(text, point);
            } else {
                text.append(repaired, i, length);
            }
            i += length - 1;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

}  // namespace sys
