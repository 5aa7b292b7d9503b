#pragma once
#include <string>
#include <string_view>

namespace sys {

/// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

/// The bytes as UTF-8 text: valid sequences unchanged, and one U+FFFD for each
/// maximal subpart of an ill-formed sequence (Unicode's recommended practice).
/// Used wherever a path is shown to the user.
std::string display_text(std::string_view bytes);

}  // namespace sys
