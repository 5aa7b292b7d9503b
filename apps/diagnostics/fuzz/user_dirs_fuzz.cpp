// Fuzz target: the content of an XDG user-directories file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "diagnostic/user_dirs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const auto documents = diagnostic::documents_from_user_dirs(content, "/home/u");
    // Only absolute results: relative values are skipped, and home is absolute.
    if (documents && (documents->empty() || documents->front() != '/')) std::abort();
    return 0;
}
