// Fuzz target: the deflate scanner against zlib's walk, on the input taken
// as a raw stream and on the input deflated by libdeflate at a level that
// its first byte picks.
#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "zip/deflate_scan.h"

namespace {

void check(const unsigned char* data, std::size_t size) {
    const auto scanned = diagnostic::zip::scan_deflate_stream(data, size);
    const auto walked = diagnostic::zip::walk_deflate_stream(data, size);
    if (scanned.has_value() != walked.has_value()) std::abort();
    if (scanned && (scanned->last_header_bit != walked->last_header_bit || scanned->end_bit != walked->end_bit))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(data, size);
    if (size == 0) return 0;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(data[0] % 13);
    if (compressor == nullptr) std::abort();
    std::vector<unsigned char> out(libdeflate_deflate_compress_bound(compressor, size - 1));
    const std::size_t n = libdeflate_deflate_compress(compressor, data + 1, size - 1, out.data(), out.size());
    libdeflate_free_compressor(compressor);
    if (n == 0) std::abort();
    check(out.data(), n);
    if (!diagnostic::zip::walk_deflate_stream(out.data(), n)) std::abort();
    return 0;
}
