// Fuzz target: the display text of a path of arbitrary bytes, and the
// repaired UTF-8 that entry names keep.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sys/utf8.h"

namespace {

bool has_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;  // C1
    }
    return false;
}

/// Whether well-formed UTF-8 holds a character that display text escapes
/// as "\u{...}" (a format character, U+2028, U+2029).
bool has_format(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const sys::Utf8Step step = sys::utf8_next(text.substr(i));
        if (!step.valid) return false;  // only asked of valid text
        if (step.length > 1 && sys::is_format_character(step.code_point)) return true;
        i += step.length;
    }
    return false;
}

bool all_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Stored names: valid UTF-8, unchanged when they were, at most one U+FFFD per byte.
    const std::string repaired = sys::repaired_utf8(bytes);
    if (!sys::is_valid_utf8(repaired)) std::abort();
    if (sys::is_valid_utf8(bytes) != (repaired == bytes)) std::abort();
    if (repaired.size() > 3 * bytes.size()) std::abort();
    // Shown text: valid UTF-8 with no control left, unchanged when there was
    // nothing to repair or escape, at most four bytes for each byte ("\x00").
    // Format characters and line separators are escaped too.
    const std::string shown = sys::display_text(bytes);
    if (!sys::is_valid_utf8(shown) || has_control(shown) || has_format(shown)) std::abort();
    if ((sys::is_valid_utf8(bytes) && !has_control(bytes) && !has_format(bytes)) != (shown == bytes)) std::abort();
    if (shown.size() > 4 * bytes.size()) std::abort();
    // For a terminal whose locale is not UTF-8: nothing but ASCII.
    if (!all_ascii(sys::ascii_text(shown))) std::abort();
    return 0;
}
