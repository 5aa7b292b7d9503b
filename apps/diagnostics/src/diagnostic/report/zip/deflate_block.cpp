#include "diagnostic/report/zip/deflate_block.h"

#include <libdeflate.h>
#include <zlib.h>

#include <new>

namespace diagnostic::zip {

// BFINAL = 1, BTYPE = 01 (fixed codes), end-of-block code: ten bits, padded.
const unsigned char kEmptyFinalBlock[2] = {0x03, 0x00};

BlockCompressor::BlockCompressor(int level) : compressor_(libdeflate_alloc_compressor(level)) {
    if (compressor_ == nullptr) throw std::bad_alloc();
}

BlockCompressor::~BlockCompressor() { libdeflate_free_compressor(compressor_); }

bool BlockCompressor::compress(const unsigned char* data, std::size_t size, bool final,
                               std::vector<unsigned char>& out) {
    if (size == 0) {
        if (!final) return false;  // an empty block has nothing to join
        out.assign(kEmptyFinalBlock, kEmptyFinalBlock + sizeof kEmptyFinalBlock);
        return true;
    }
    // Room for the sync marker too (and its spill byte) without reallocating.
    out.resize(libdeflate_deflate_compress_bound(compressor_, size) + 5);
    const std::size_t n = libdeflate_deflate_compress(compressor_, data, size, out.data(), out.size());
    if (n == 0) return false;
    out.resize(n);
    return final || make_joinable(out);
}

bool make_joinable(std::vector<unsigned char>& stream) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    unsigned char scratch[32 * 1024];
    // Where the header of the block being read starts: its first bit is BFINAL.
    std::size_t header_byte = 0;
    unsigned header_mask = 1;
    bool ended = false;
    while (!ended) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        const int rc = inflate(&z, Z_BLOCK);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) break;  // a broken stream, or one cut short
        // At a block boundary (bit 128): unless that block was the last
        // (bit 64), the next header starts right after the bits used so far.
        if ((z.data_type & 128) == 0) continue;
        if ((z.data_type & 64) != 0) {
            ended = true;
            break;
        }
        const unsigned unused = static_cast<unsigned>(z.data_type & 7);
        const std::size_t consumed = stream.size() - z.avail_in;
        header_byte = unused != 0 ? consumed - 1 : consumed;
        header_mask = unused != 0 ? 0x100u >> unused : 1u;
    }
    const unsigned unused = static_cast<unsigned>(z.data_type & 7);
    const bool whole = ended && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole || header_byte >= stream.size()) return false;

    stream[header_byte] &= static_cast<unsigned char>(~header_mask);
    stream.back() &= static_cast<unsigned char>(0xFFu >> unused);  // padding bits to zero
    // An empty stored block: a three-bit header of zeros, padding to the
    // byte, then LEN 0 and NLEN 0xFFFF. The header fits in the last byte's
    // unused bits only when there are three of them.
    if (unused < 3) stream.push_back(0x00);
    static constexpr unsigned char kSyncMarker[] = {0x00, 0x00, 0xFF, 0xFF};
    stream.insert(stream.end(), kSyncMarker, kSyncMarker + sizeof kSyncMarker);
    return true;
}

std::uint32_t block_crc32(const unsigned char* data, std::size_t size) {
    return libdeflate_crc32(0, data, size);
}

std::uint32_t combine_crc32(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
    return static_cast<std::uint32_t>(crc32_combine64(first, second, static_cast<z_off64_t>(second_size)));
}

}  // namespace diagnostic::zip
