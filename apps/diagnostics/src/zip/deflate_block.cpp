#include "zip/deflate_block.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "zip/deflate_scan.h"

namespace diagnostic::zip {

// BFINAL = 1, BTYPE = 01 (fixed codes), end-of-block code: ten bits, padded.
const unsigned char kEmptyFinalBlock[2] = {0x03, 0x00};

namespace {

constexpr std::size_t kSampleSize = 16 * 1024;
constexpr std::size_t kSamples = 4;
constexpr std::size_t kMaxStoredBlock = 65535;

}  // namespace

BlockCompressor::BlockCompressor()
    : compressor_(libdeflate_alloc_compressor(kDeflateLevel)), trial_(libdeflate_alloc_compressor(1)) {
    if (compressor_ == nullptr || trial_ == nullptr) {
        libdeflate_free_compressor(compressor_);
        libdeflate_free_compressor(trial_);
        throw std::bad_alloc();
    }
}

BlockCompressor::~BlockCompressor() {
    libdeflate_free_compressor(compressor_);
    libdeflate_free_compressor(trial_);
}

bool BlockCompressor::looks_incompressible(const unsigned char* data, std::size_t size) {
    // A small block costs little either way.
    if (size < kSamples * kSampleSize) return false;
    trial_output_.resize(libdeflate_deflate_compress_bound(trial_, kSampleSize));
    const std::size_t stride = (size - kSampleSize) / (kSamples - 1);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const std::size_t n = libdeflate_deflate_compress(trial_, data + i * stride, kSampleSize,
                                                          trial_output_.data(), trial_output_.size());
        // Shrinking by 2 % or more is worth deflating the whole block for.
        if (n != 0 && n * 50 < kSampleSize * 49) return false;
    }
    return true;
}

void store_blocks(const unsigned char* data, std::size_t size, bool final, Bytes& out) {
    const std::size_t blocks = size == 0 ? 1 : (size + kMaxStoredBlock - 1) / kMaxStoredBlock;
    out.resize(size + blocks * 5);
    unsigned char* at = out.data();
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t length = std::min(kMaxStoredBlock, size - b * kMaxStoredBlock);
        // BFINAL, BTYPE 00 and padding to the byte; LEN and its complement.
        *at++ = final && b + 1 == blocks ? 0x01 : 0x00;
        *at++ = static_cast<unsigned char>(length & 0xFF);
        *at++ = static_cast<unsigned char>(length >> 8);
        *at++ = static_cast<unsigned char>(~length & 0xFF);
        *at++ = static_cast<unsigned char>((~length >> 8) & 0xFF);
        std::memcpy(at, data + b * kMaxStoredBlock, length);
        at += length;
    }
}

bool BlockCompressor::compress(const unsigned char* data, std::size_t size, bool final,
                               Bytes& out) {
    if (size == 0) {
        if (!final) return false;  // an empty block has nothing to join
        out.assign(kEmptyFinalBlock, kEmptyFinalBlock + sizeof kEmptyFinalBlock);
        return true;
    }
    if (looks_incompressible(data, size)) {
        store_blocks(data, size, final, out);
        return true;
    }
    // Room for the sync marker too (and its spill byte) without reallocating.
    out.resize(libdeflate_deflate_compress_bound(compressor_, size) + 5);
    const std::size_t n = libdeflate_deflate_compress(compressor_, data, size, out.data(), out.size());
    if (n == 0) return false;
    out.resize(n);
    return final || make_joinable(out);
}

bool make_joinable(Bytes& stream) {
    auto end = scan_deflate_stream(stream.data(), stream.size());
    // The scanner takes what zlib takes; should it ever refuse, zlib decides.
    if (!end) end = walk_deflate_stream(stream.data(), stream.size());
    if (!end) return false;
    stream[end->last_header_bit / 8] &= static_cast<unsigned char>(~(1u << (end->last_header_bit % 8)));
    const unsigned unused = static_cast<unsigned>((8 - end->end_bit % 8) % 8);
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
