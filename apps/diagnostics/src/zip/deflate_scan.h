#pragma once
#include <cstddef>
#include <optional>

namespace diagnostic::zip {

/// Where a complete raw deflate stream ends, in bits from its start (the
/// least significant bit of the first byte is bit 0).
struct StreamEnd {
    std::size_t last_header_bit = 0;  // the BFINAL bit of its last block
    std::size_t end_bit = 0;          // just after the last block's end
};

/// Finds the end of the deflate stream in `data` by decoding its Huffman
/// symbols without writing any output. None when the data is no complete
/// stream, or holds bytes after its last one (its end must fall in the
/// last byte), or uses a distance before the stream's start.
std::optional<StreamEnd> scan_deflate_stream(const unsigned char* data, std::size_t size);

/// The same found by inflating the stream with zlib, block by block: slower,
/// and the judge that the scanner is tested against.
std::optional<StreamEnd> walk_deflate_stream(const unsigned char* data, std::size_t size);

}  // namespace diagnostic::zip
