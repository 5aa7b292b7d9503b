#include "diagnostic/report/zip/deflate_scan.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace diagnostic::zip {
namespace {

/// Reads bits least significant first, as deflate packs them.
class BitReader {
public:
    BitReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    /// The bit position of the next bit to read.
    std::size_t position() const { return next_byte_ * 8 - count_; }
    /// Whether `n` more bits lie inside the data.
    bool has(unsigned n) { return refill(), count_ >= n; }
    /// Fills the buffer as far as the data allows; gives the bits in it.
    unsigned fill() {
        refill();
        return count_;
    }
    /// The buffered bits, next first (valid up to what fill() gave).
    std::uint64_t bits() const { return buffer_; }
    /// The next `n` (at most 32) bits, not consumed; zeros past the end.
    std::uint32_t peek(unsigned n) {
        refill();
        return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
    }
    void skip(unsigned n) {
        buffer_ >>= n;
        count_ -= n;
    }
    /// Reads `n` bits; false past the end.
    bool read(unsigned n, std::uint32_t& value) {
        if (!has(n)) return false;
        value = peek(n);
        skip(n);
        return true;
    }
    void align_to_byte() { skip(count_ % 8); }
    /// Skips `n` whole bytes (after align_to_byte); false past the end.
    bool skip_bytes(std::size_t n) {
        const std::size_t buffered = count_ / 8;
        if (n <= buffered) {
            skip(static_cast<unsigned>(n * 8));
            return true;
        }
        n -= buffered;
        buffer_ = 0;
        count_ = 0;
        if (n > size_ - next_byte_) return false;
        next_byte_ += n;
        return true;
    }

private:
    void refill() {
        if (count_ > 56) return;
        if (size_ - next_byte_ >= 8) {
            // A whole word at once: as many bytes as fit whole into the buffer.
            std::uint64_t word = 0;
            std::memcpy(&word, data_ + next_byte_, sizeof word);
            buffer_ |= le64(word) << count_;
            next_byte_ += (63 - count_) / 8;
            count_ |= 56;
            return;
        }
        while (count_ <= 56 && next_byte_ < size_) {
            buffer_ |= static_cast<std::uint64_t>(data_[next_byte_++]) << count_;
            count_ += 8;
        }
    }

    static std::uint64_t le64(std::uint64_t word) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return word;
#else
        return __builtin_bswap64(word);
#endif
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t next_byte_ = 0;
    std::uint64_t buffer_ = 0;
    unsigned count_ = 0;
};

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kFastBits = 11;

/// A canonical Huffman code: a table for codes of up to kFastBits bits and
/// counts and symbols for the longer ones.
class HuffmanCode {
public:
    /// False for lengths that zlib refuses too: an over-subscribed set, or
    /// an incomplete one, which only a literal or distance code of a single
    /// one-bit code may be. No code at all is accepted (any use fails).
    bool build(const std::uint8_t* lengths, unsigned symbols, bool code_lengths) {
        counts_.fill(0);
        unsigned longest = 0;
        for (unsigned s = 0; s < symbols; ++s) {
            ++counts_[lengths[s]];
            if (lengths[s] > longest) longest = lengths[s];
        }
        counts_[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
            left = left * 2 - counts_[len];
            if (left < 0) return false;
        }
        if (longest != 0 && left > 0 && (code_lengths || longest != 1)) return false;
        std::array<std::uint16_t, kMaxCodeLength + 2> offsets{};
        for (unsigned len = 1; len <= kMaxCodeLength; ++len) offsets[len + 1] = offsets[len] + counts_[len];
        for (unsigned s = 0; s < symbols; ++s)
            if (lengths[s] != 0) symbols_[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
        // The fast table: each short code, bit-reversed, fills every entry it prefixes.
        fast_.fill(Entry{});
        unsigned code = 0, index = 0;
        for (unsigned len = 1; len <= kFastBits; ++len) {
            for (unsigned i = 0; i < counts_[len]; ++i, ++code, ++index) {
                unsigned reversed = 0;
                for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
                for (unsigned fill = reversed; fill < (1u << kFastBits); fill += 1u << len)
                    fast_[fill] = Entry{symbols_[index], static_cast<std::uint8_t>(len)};
            }
            code <<= 1;
        }
        return true;
    }

    /// A short code's symbol (0 for a longer or no code) and length (0 then).
    std::pair<std::uint16_t, std::uint8_t> short_code(std::uint64_t bits) const {
        const Entry e = fast_[bits & ((1u << kFastBits) - 1)];
        return {e.symbol, e.length};
    }

    /// The symbol that `bits` (next bit first) start with, and its code's
    /// length in `used`; -1 when they start with no code of at most
    /// `available` bits.
    int lookup(std::uint64_t bits, unsigned available, unsigned& used) const {
        const Entry e = fast_[bits & ((1u << kFastBits) - 1)];
        if (e.length != 0) {
            used = e.length;
            return e.length <= available ? e.symbol : -1;
        }
        // Longer codes, a bit at a time as the canonical order allows.
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= kMaxCodeLength && len <= available; ++len) {
            code |= static_cast<int>((bits >> (len - 1)) & 1u);
            const int count = counts_[len];
            if (code - count < first) {
                used = len;
                return symbols_[static_cast<std::size_t>(index + (code - first))];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

    /// Decodes one symbol; -1 for bits that form no code, or past the end.
    int decode(BitReader& in) const {
        const unsigned available = in.fill();
        unsigned used = 0;
        const int symbol = lookup(in.bits(), available, used);
        if (symbol >= 0) in.skip(used);
        return symbol;
    }

private:
    struct Entry {
        std::uint16_t symbol = 0;
        std::uint8_t length = 0;
    };
    std::array<std::uint16_t, kMaxCodeLength + 1> counts_{};
    std::array<std::uint16_t, 288> symbols_{};
    std::array<Entry, 1u << kFastBits> fast_{};
};

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint32_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

/// Decodes the symbols of one compressed block up to its end-of-block code,
/// keeping count of the output's length only, to check each distance.
bool skip_symbols(BitReader& in, const HuffmanCode& literals, const HuffmanCode& distances, std::uint64_t& produced) {
    // A literal/length code, its extra bits, a distance code and its extra
    // bits take 48 bits at most: with that many buffered, a whole symbol is
    // decoded from one fill, without a bounds check per field.
    constexpr unsigned kWholeSymbol = 15 + 5 + 15 + 13;
    for (;;) {
        const unsigned available = in.fill();
        std::uint64_t bits = in.bits();
        unsigned used = 0;
        const int symbol = literals.lookup(bits, available, used);
        if (symbol < 0) return false;
        if (symbol < 256) {
            // Literals come in runs: take those whose codes are buffered whole.
            ++produced;
            unsigned taken = used;
            while (available - taken >= kMaxCodeLength) {
                const auto [next, length] = literals.short_code(bits >> taken);
                if (length == 0 || next >= 256) break;
                taken += length;
                ++produced;
            }
            in.skip(taken);
            continue;
        }
        if (symbol == 256) {
            in.skip(used);
            return true;
        }
        const int l = symbol - 257;
        if (l >= 29) return false;
        if (available < kWholeSymbol) {
            // Near the end of the data: field by field, each checked.
            in.skip(used);
            std::uint32_t extra = 0;
            if (!in.read(kLengthExtra[l], extra)) return false;
            const std::uint32_t length = kLengthBase[l] + extra;
            const int d = distances.decode(in);
            if (d < 0 || d >= 30) return false;
            if (!in.read(kDistanceExtra[d], extra)) return false;
            if (kDistanceBase[d] + extra > produced) return false;  // before the start: zlib refuses it too
            produced += length;
            continue;
        }
        unsigned taken = used;
        bits >>= used;
        const std::uint32_t length = kLengthBase[l] + static_cast<std::uint32_t>(bits & ((1u << kLengthExtra[l]) - 1));
        bits >>= kLengthExtra[l];
        taken += kLengthExtra[l];
        const int d = distances.lookup(bits, kMaxCodeLength, used);
        if (d < 0 || d >= 30) return false;
        bits >>= used;
        taken += used;
        const std::uint32_t distance =
            kDistanceBase[d] + static_cast<std::uint32_t>(bits & ((1u << kDistanceExtra[d]) - 1));
        taken += kDistanceExtra[d];
        if (distance > produced) return false;  // before the start: zlib refuses it too
        in.skip(taken);
        produced += length;
    }
}

bool read_dynamic_codes(BitReader& in, HuffmanCode& literals, HuffmanCode& distances) {
    std::uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!in.read(5, hlit) || !in.read(5, hdist) || !in.read(4, hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    if (hlit > 286 || hdist > 30) return false;
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::uint8_t code_lengths[19] = {};
    for (std::uint32_t i = 0; i < hclen; ++i) {
        std::uint32_t v = 0;
        if (!in.read(3, v)) return false;
        code_lengths[kOrder[i]] = static_cast<std::uint8_t>(v);
    }
    HuffmanCode lengths_code;
    if (!lengths_code.build(code_lengths, 19, true)) return false;
    std::uint8_t lengths[286 + 30] = {};
    for (std::uint32_t i = 0; i < hlit + hdist;) {
        const int symbol = lengths_code.decode(in);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint32_t repeat = 0;
        std::uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0 || !in.read(2, repeat)) return false;
            value = lengths[i - 1];
            repeat += 3;
        } else if (symbol == 17) {
            if (!in.read(3, repeat)) return false;
            repeat += 3;
        } else {
            if (!in.read(7, repeat)) return false;
            repeat += 11;
        }
        if (i + repeat > hlit + hdist) return false;
        while (repeat-- > 0) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;  // no end-of-block code
    return literals.build(lengths, hlit, false) && distances.build(lengths + hlit, hdist, false);
}

/// The codes of a block with fixed Huffman codes.
struct FixedCodes {
    HuffmanCode literals, distances;
    FixedCodes() {
        std::uint8_t lengths[288];
        for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        literals.build(lengths, 288, false);
        std::uint8_t five[32];
        for (auto& l : five) l = 5;
        distances.build(five, 32, false);  // 30 and 31 decode, and are refused as distances
    }
};

}  // namespace

std::optional<StreamEnd> scan_deflate_stream(const unsigned char* data, std::size_t size) {
    static const FixedCodes fixed;
    BitReader in(data, size);
    std::uint64_t produced = 0;
    HuffmanCode literals, distances;
    for (;;) {
        const std::size_t header_bit = in.position();
        std::uint32_t last = 0, type = 0;
        if (!in.read(1, last) || !in.read(2, type)) return std::nullopt;
        if (type == 0) {
            in.align_to_byte();
            std::uint32_t length = 0, complement = 0;
            if (!in.read(16, length) || !in.read(16, complement)) return std::nullopt;
            if ((length ^ 0xFFFFu) != complement) return std::nullopt;
            if (!in.skip_bytes(length)) return std::nullopt;
            produced += length;
        } else if (type == 1) {
            if (!skip_symbols(in, fixed.literals, fixed.distances, produced)) return std::nullopt;
        } else if (type == 2) {
            if (!read_dynamic_codes(in, literals, distances)) return std::nullopt;
            if (!skip_symbols(in, literals, distances, produced)) return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (last != 0) {
            const std::size_t end_bit = in.position();
            // The end must fall in the last byte: nothing may follow the stream.
            if ((end_bit + 7) / 8 != size) return std::nullopt;
            return StreamEnd{header_bit, end_bit};
        }
    }
}

std::optional<StreamEnd> walk_deflate_stream(const unsigned char* data, std::size_t size) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    unsigned char scratch[32 * 1024];
    std::size_t header_bit = 0;  // the first block's header starts the stream
    bool ended = false;
    while (!ended) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        const int rc = inflate(&z, Z_BLOCK);
        if (rc != Z_OK) break;  // a broken stream, or one cut short
        // At a block boundary (bit 128): unless that block was the last
        // (bit 64), the next header starts right after the bits used so far.
        if ((z.data_type & 128) == 0) continue;
        if ((z.data_type & 64) != 0) {
            ended = true;
            break;
        }
        const auto unused = static_cast<std::size_t>(z.data_type & 7);
        header_bit = (size - z.avail_in) * 8 - unused;
    }
    const auto unused = static_cast<std::size_t>(z.data_type & 7);
    const bool whole = ended && z.avail_in == 0 && size > 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return StreamEnd{header_bit, size * 8 - unused};
}

}  // namespace diagnostic::zip
