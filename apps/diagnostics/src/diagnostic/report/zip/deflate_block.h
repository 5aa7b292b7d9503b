#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;

namespace diagnostic::zip {

/// The data of an entry is deflated in blocks of this size.
constexpr std::size_t kDeflateBlockSize = 1 << 20;

/// Deflates one block of an entry's data with libdeflate. Blocks are
/// compressed independently, so several can be compressed at once, and
/// their outputs joined in order form one standard deflate stream: every
/// block but the last has its final-block bit cleared and ends with an
/// empty stored block (a sync marker) on a byte boundary. One compressor
/// belongs to one thread at a time.
class BlockCompressor {
public:
    explicit BlockCompressor(int level);
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    /// Compresses `size` bytes into `out` (replacing its content); `final`
    /// ends the stream. False when the output would not join, which only a
    /// fault of the compressor can cause.
    bool compress(const unsigned char* data, std::size_t size, bool final, std::vector<unsigned char>& out);

private:
    libdeflate_compressor* compressor_;
};

/// Makes a complete raw deflate stream joinable: clears the final-block bit
/// of its last block and appends an empty stored block. It walks the stream
/// block by block with zlib's inflate, so a stream that does not inflate
/// whole, or that has bytes after its end, gives false.
bool make_joinable(std::vector<unsigned char>& stream);

/// An empty final block (fixed Huffman codes): ends a stream whose data
/// ended exactly with a joinable block.
extern const unsigned char kEmptyFinalBlock[2];

/// The CRC-32 of data, as ZIP entries carry it.
std::uint32_t block_crc32(const unsigned char* data, std::size_t size);

/// The CRC-32 of two pieces joined, from theirs and the second's length.
std::uint32_t combine_crc32(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);

}  // namespace diagnostic::zip
