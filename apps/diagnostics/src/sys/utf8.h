#pragma once
#include <string>
#include <string_view>

namespace sys {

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
/// Used wherever a path is shown to the user.
std::string display_text(std::string_view bytes);

}  // namespace sys
