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
/// every later one lies in 0x80 to 0xBF. The one rule of well-formed UTF-8
/// that every reader here follows.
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

/// Whether `byte` can only continue a sequence (0x80 to 0xBF), never start one.
inline bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/// How many bytes a sequence that starts with `byte` claims: 1 for ASCII
/// and for a byte that starts none (which then fails on its own).
inline std::size_t utf8_claimed_length(unsigned char byte) {
    const auto lead = utf8_lead(byte);
    return lead ? lead->follow + 1 : 1;
}

/// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

/// Judges whether bytes that arrive in pieces are well-formed UTF-8, as
/// is_valid_utf8 would judge them joined, keeping at most three bytes of a
/// sequence split between two pieces.
class Utf8Validator {
public:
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

/// The code point of the well-formed sequence at the start of `sequence`;
/// U+FFFD when there is none.
std::uint32_t utf8_code_point(std::string_view sequence);

/// Text for a terminal whose locale is not UTF-8: ASCII stays, "…" becomes
/// "...", every other code point "\u{XXXX}" and a byte that is no UTF-8 "\xNN".
std::string ascii_text(std::string_view text);

/// The length of the well-formed UTF-8 sequence at the start of `bytes`,
/// or 0 when it is ill-formed or cut short.
std::size_t utf8_sequence_length(std::string_view bytes);

}  // namespace sys
