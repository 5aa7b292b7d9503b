#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

struct libdeflate_compressor;

namespace diagnostic::zip {

/// The data of an entry is deflated in blocks of this size.
constexpr std::size_t kDeflateBlockSize = 1 << 20;
/// The deflate level of every entry: zlib's default, a balance of size and time.
constexpr int kDeflateLevel = 6;

/// An allocator that leaves new elements uninitialised: a buffer that is
/// written over at once is not zero-filled first.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

/// Bytes of data or deflate output.
using Bytes = std::vector<unsigned char, UninitialisedAllocator<unsigned char>>;

/// Deflates one block of an entry's data with libdeflate. Blocks are
/// compressed independently, so several can be compressed at once, and
/// their outputs joined in order form one standard deflate stream: every
/// block but the last has its final-block bit cleared and ends with an
/// empty stored block (a sync marker) on a byte boundary. Data that a quick
/// trial shows will not shrink (random, already compressed) goes into
/// stored blocks instead, which end on a byte boundary by themselves. One
/// compressor belongs to one thread at a time.
class BlockCompressor {
public:
    /// A compressor at the report's one level, 6, with a level-1 trial beside it.
    BlockCompressor();
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    /// Compresses `size` bytes into `out` (replacing its content); `final`
    /// ends the stream. False when the output would not join, which only a
    /// fault of the compressor can cause.
    bool compress(const unsigned char* data, std::size_t size, bool final, Bytes& out);

private:
    /// Whether a level-1 trial on samples spread over the data finds none of
    /// them shrinking: then deflating it at any level is wasted work.
    bool looks_incompressible(const unsigned char* data, std::size_t size);

    libdeflate_compressor* compressor_;
    libdeflate_compressor* trial_;  // level 1, for looks_incompressible
    Bytes trial_output_;
};

/// A piece of a pipeline job, compressed on its own: a block of an entry,
/// or a whole small file as a complete stream.
struct CompressedPiece {
    bool ok = false;
    std::uint32_t crc = 0;
    std::size_t size = 0, compressed = 0;  // its output follows the pieces before it
};

/// `size` bytes of data as stored deflate blocks (each at most 65,535
/// bytes), the last one final when `final` is set: valid on its own and
/// joinable as it is.
void store_blocks(const unsigned char* data, std::size_t size, bool final, Bytes& out);

/// Makes a complete raw deflate stream joinable: clears the final-block bit
/// of its last block and appends an empty stored block. It finds the last
/// block by decoding the stream's symbols (scan_deflate_stream), so a
/// stream that does not decode whole, or that has bytes after its end,
/// gives false.
bool make_joinable(Bytes& stream);

/// An empty final block (fixed Huffman codes): ends a stream whose data
/// ended exactly with a joinable block.
extern const unsigned char kEmptyFinalBlock[2];

/// The CRC-32 of data, as ZIP entries carry it.
std::uint32_t block_crc32(const unsigned char* data, std::size_t size);

/// The CRC-32 of two pieces joined, from theirs and the second's length.
std::uint32_t combine_crc32(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);

}  // namespace diagnostic::zip
