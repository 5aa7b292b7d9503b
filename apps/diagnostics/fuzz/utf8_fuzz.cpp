// Fuzz target: the display text of a path of arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sys/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string shown = sys::display_text(bytes);
    if (!sys::is_valid_utf8(shown)) std::abort();
    if (sys::is_valid_utf8(bytes) != (shown == bytes)) std::abort();
    if (shown.size() > 3 * bytes.size()) std::abort();  // at most one U+FFFD per byte
    return 0;
}
