#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/path.h"
#include "sys/result.h"

namespace sys {

/// SHA-256 (FIPS 180-4), fed piece by piece.
class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    /// The digest in lower-case hex; the object is spent afterwards.
    std::string hex_digest();

private:
    void block(const unsigned char* data);

    std::array<std::uint32_t, 8> state_{};
    std::array<unsigned char, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;  // bytes fed so far
};

/// The SHA-256 of a regular file (links followed), read in bounded pieces
/// up to its size when opened; an error when it is not a regular file, or
/// larger than `limit` bytes.
Result<std::string> file_sha256(const Path& path, std::uint64_t limit);

}  // namespace sys
