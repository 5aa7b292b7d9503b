#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

/// What a byte that starts a UTF-8 sequence asks of the bytes after it: how
/// many follow (0 for ASCII), and the range of the first of them, which
/// rules out overlong forms, surrogates and code points above U+10FFFF;
/// every later one lies in 0x80 to 0xBF. The one rule of well-formed UTF-8:
/// utf8_next applies it, and a reader that takes a byte at a time follows
/// it directly.
struct Utf8Lead {
    unsigned follow = 0;
    unsigned char low = 0x80, high = 0xBF;
};

/// The rule for `byte` as the first of a sequence, or none when no
/// well-formed sequence starts with it.
inline std::optional<Utf8Lead> utf8_lead(unsigned char byte) {
    Utf8Lead lead;
    if (byte < 0x80) return lead;
    if (byte >= 0xC2 && byte <= 0xDF) {
        lead.follow = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        lead.follow = 2;
        if (byte == 0xE0) lead.low = 0xA0;   // no overlong forms
        if (byte == 0xED) lead.high = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        lead.follow = 3;
        if (byte == 0xF0) lead.low = 0x90;   // no overlong forms
        if (byte == 0xF4) lead.high = 0x8F;  // nothing above U+10FFFF
    } else {
        return std::nullopt;
    }
    return lead;
}

/// One step through UTF-8 text: what starts at the front of some bytes.
struct Utf8Step {
    std::uint32_t code_point = 0xFFFD;  // U+FFFD when not valid
    /// Bytes taken: the whole sequence; when ill-formed, its maximal subpart
    /// (at least 1, and all that is left when the bytes end inside a
    /// sequence well-formed so far).
    std::size_t length = 0;
    bool valid = false;
};

/// Decodes the sequence at the start of `bytes`: the one decoder that
/// validation, repair, display and widths all step with. Empty bytes give
/// a step of length 0.
inline Utf8Step utf8_next(std::string_view bytes) {
    if (bytes.empty()) return {};
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first < 0x80) return {first, 1, true};
    const auto lead = utf8_lead(first);
    if (!lead) return {0xFFFD, 1, false};
    std::uint32_t code = first & (0x3Fu >> lead->follow);
    for (std::size_t i = 1; i <= lead->follow; ++i) {
        if (i == bytes.size()) return {0xFFFD, i, false};
        const auto c = static_cast<unsigned char>(bytes[i]);
        const unsigned char low = i == 1 ? lead->low : 0x80, high = i == 1 ? lead->high : 0xBF;
        if (c < low || c > high) return {0xFFFD, i, false};
        code = (code << 6) | (c & 0x3Fu);
    }
    return {code, lead->follow + 1u, true};
}

/// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

/// Judges whether bytes that arrive in pieces are well-formed UTF-8, as
/// is_valid_utf8 would judge them joined, keeping at most three bytes of a
/// sequence split between two pieces.
class Utf8Validator {
public:
    /// Judges the next piece, after the ones fed before it.
    void feed(std::string_view piece);
    /// The verdict on everything fed, once no more comes.
    bool valid() const { return valid_ && pending_.empty(); }

private:
    bool valid_ = true;
    std::string pending_;  // the start of a sequence that the next piece completes
};

/// The bytes as UTF-8 text: valid sequences unchanged, and one U+FFFD for each
/// maximal subpart of an ill-formed sequence (Unicode's recommended practice).
/// Controls stay as they are: this is for names that are stored, not shown.
std::string repaired_utf8(std::string_view bytes);

/// Text from outside (a path, a file name, a server's or a child's words)
/// as it may be shown on a terminal or in the summary: repaired_utf8, then
/// every C0 control and DEL as "\xNN", every C1 control as "\u00NN", and
/// every format character (Cf: bidirectional overrides, zero-width
/// joiners, U+FEFF) and U+2028, U+2029 as "\u{202E}", so that no byte of
/// it can move the cursor, set a title, change colours or reorder the line.
std::string display_text(std::string_view bytes);

/// Whether a code point is one that display_text escapes as "\u{XXXX}":
/// a format character (Cf), or U+2028, U+2029.
bool is_format_character(std::uint32_t code);

/// Text for a terminal whose locale is not UTF-8: ASCII stays, "…" becomes
/// "...", every other code point "\u{XXXX}" and a byte that is no UTF-8 "\xNN".
std::string ascii_text(std::string_view text);

}  // namespace sys
