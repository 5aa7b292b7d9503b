#include "zip/deflate_scan.h"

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

    /// Whether a whole word lies ahead, so that `refill_fast` may be used.
    bool word_ahead() const { return size_ - next_byte_ >= 8; }
    /// Fills the buffer to at least 56 bits with one load and no branch;
    /// only while `word_ahead`. Bits past the count are the data's next
    /// bits, so filling again over them changes nothing.
    void refill_fast() {
        std::uint64_t word = 0;
        std::memcpy(&word, data_ + next_byte_, sizeof word);
        buffer_ |= le64(word) << count_;
        next_byte_ += (63 - count_) / 8;
        count_ |= 56;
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

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint32_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

/// What a code means, packed so that one table load tells how to go on.
/// Bits 0-3: the code's length (0: none, or not in the fast table); 4-7:
/// the extra bits that follow it; 8-9: the kind; 16-31: the literal or
/// code-length symbol, or the base of a length or distance.
using Meaning = std::uint32_t;
enum Kind : std::uint32_t { kLiteral = 0, kLengthOrDistance = 1, kEndOfBlock = 2, kInvalid = 3 };
constexpr unsigned code_length(Meaning m) { return m & 15u; }
constexpr unsigned extra_bits(Meaning m) { return (m >> 4) & 15u; }
constexpr Kind kind(Meaning m) { return static_cast<Kind>((m >> 8) & 3u); }
constexpr std::uint32_t base(Meaning m) { return m >> 16; }
constexpr Meaning meaning(Kind k, std::uint32_t base_value, unsigned extra, unsigned length) {
    return base_value << 16 | static_cast<std::uint32_t>(k) << 8 | extra << 4 | length;
}

/// Which alphabet a code is for: it decides what its symbols mean.
enum class Alphabet { CodeLengths, LiteralsAndLengths, Distances };

/// The meaning of a symbol of an alphabet, for a code of `length` bits.
Meaning meaning_of(Alphabet alphabet, unsigned symbol, unsigned length) {
    switch (alphabet) {
    case Alphabet::LiteralsAndLengths:
        if (symbol < 256) return meaning(kLiteral, symbol, 0, length);
        if (symbol == 256) return meaning(kEndOfBlock, 0, 0, length);
        if (symbol < 257 + 29)
            return meaning(kLengthOrDistance, kLengthBase[symbol - 257], kLengthExtra[symbol - 257], length);
        return meaning(kInvalid, 0, 0, length);
    case Alphabet::Distances:
        if (symbol < 30) return meaning(kLengthOrDistance, kDistanceBase[symbol], kDistanceExtra[symbol], length);
        return meaning(kInvalid, 0, 0, length);
    case Alphabet::CodeLengths:
        break;
    }
    return meaning(kLiteral, symbol, 0, length);
}

/// A canonical Huffman code: a table of meanings for codes of up to
/// kFastBits bits, and counts and symbols for the longer ones.
class HuffmanCode {
public:
    /// False for lengths that zlib refuses too: an over-subscribed set, or
    /// an incomplete one, which only a literal or distance code of a single
    /// one-bit code may be. No code at all is accepted (any use fails).
    bool build(const std::uint8_t* lengths, unsigned symbols, Alphabet alphabet) {
        alphabet_ = alphabet;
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
        if (longest != 0 && left > 0 && (alphabet == Alphabet::CodeLengths || longest != 1)) return false;
        std::array<std::uint16_t, kMaxCodeLength + 2> offsets{};
        for (unsigned len = 1; len <= kMaxCodeLength; ++len) offsets[len + 1] = offsets[len] + counts_[len];
        for (unsigned s = 0; s < symbols; ++s)
            if (lengths[s] != 0) symbols_[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
        // The fast table: each short code, bit-reversed, fills every entry it prefixes.
        fast_.fill(0);
        unsigned code = 0, index = 0;
        for (unsigned len = 1; len <= kFastBits; ++len) {
            for (unsigned i = 0; i < counts_[len]; ++i, ++code, ++index) {
                unsigned reversed = 0;
                for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
                const Meaning m = meaning_of(alphabet, symbols_[index], len);
                for (unsigned fill = reversed; fill < (1u << kFastBits); fill += 1u << len) fast_[fill] = m;
            }
            code <<= 1;
        }
        return true;
    }

    /// The meaning of the short code that `bits` (next bit first) start
    /// with; its code length is 0 when they start with a longer code or none.
    Meaning fast(std::uint64_t bits) const { return fast_[bits & ((1u << kFastBits) - 1)]; }

    /// The meaning of the code that `bits` start with, of at most
    /// `available` bits; code length 0 when there is none.
    Meaning lookup(std::uint64_t bits, unsigned available) const {
        const Meaning m = fast(bits);
        if (code_length(m) != 0) return code_length(m) <= available ? m : 0;
        // Longer codes, a bit at a time as the canonical order allows.
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= kMaxCodeLength && len <= available; ++len) {
            code |= static_cast<int>((bits >> (len - 1)) & 1u);
            const int count = counts_[len];
            if (code - count < first)
                return meaning_of(alphabet_, symbols_[static_cast<std::size_t>(index + (code - first))], len);
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return 0;
    }

    /// Decodes one code's meaning; code length 0 for bits that form no code, or past the end.
    Meaning decode(BitReader& in) const {
        const unsigned available = in.fill();
        const Meaning m = lookup(in.bits(), available);
        in.skip(code_length(m));
        return m;
    }

private:
    Alphabet alphabet_ = Alphabet::CodeLengths;
    std::array<std::uint16_t, kMaxCodeLength + 1> counts_{};
    std::array<std::uint16_t, 288> symbols_{};
    std::array<Meaning, 1u << kFastBits> fast_{};
};

/// The low `n` bits.
constexpr std::uint64_t low_bits(std::uint64_t bits, unsigned n) { return bits & ((std::uint64_t{1} << n) - 1); }

enum class Step { Next, End, Fail };

/// Decodes one symbol with every field checked: near the end of the data,
/// and for the codes that the fast loop leaves (long, end of block, invalid).
Step careful_symbol(BitReader& in, const HuffmanCode& literals, const HuffmanCode& distances,
                    std::uint64_t& produced) {
    const Meaning m = literals.decode(in);
    if (code_length(m) == 0 || kind(m) == kInvalid) return Step::Fail;
    if (kind(m) == kEndOfBlock) return Step::End;
    if (kind(m) == kLiteral) {
        ++produced;
        return Step::Next;
    }
    std::uint32_t extra = 0;
    if (!in.read(extra_bits(m), extra)) return Step::Fail;
    const std::uint32_t length = base(m) + extra;
    const Meaning d = distances.decode(in);
    if (code_length(d) == 0 || kind(d) != kLengthOrDistance) return Step::Fail;
    if (!in.read(extra_bits(d), extra)) return Step::Fail;
    if (base(d) + extra > produced) return Step::Fail;  // before the start: zlib refuses it too
    produced += length;
    return Step::Next;
}

/// The loop of skip_symbols.
inline bool skip_symbols_of(BitReader& in, const HuffmanCode& literals, const HuffmanCode& distances,
                            std::uint64_t& produced) {
    for (;;) {
        if (in.word_ahead()) {
            // At least 56 bits buffered, and a symbol with its distance
            // takes 48 at most: one symbol, literal or match, from one fill
            // with no bounds check per field.
            in.refill_fast();
            const std::uint64_t bits = in.bits();
            const Meaning m = literals.fast(bits);
            const bool literal = kind(m) == kLiteral, match = kind(m) == kLengthOrDistance;
            if (code_length(m) != 0 && (literal | match)) {
                const std::uint64_t after_length = bits >> (code_length(m) + extra_bits(m));
                const Meaning d = distances.fast(after_length);
                const std::uint64_t length = base(m) + low_bits(bits >> code_length(m), extra_bits(m));
                const std::uint64_t distance = base(d) + low_bits(after_length >> code_length(d), extra_bits(d));
                const bool fast_distance = code_length(d) != 0 && kind(d) == kLengthOrDistance;
                if (literal | fast_distance) {
                    if (match & (distance > produced)) return false;  // before the start: zlib refuses it too
                    const unsigned match_bits = code_length(m) + extra_bits(m) + code_length(d) + extra_bits(d);
                    in.skip(literal ? code_length(m) : match_bits);
                    produced += literal ? 1 : length;
                    continue;
                }
            }
        }
        switch (careful_symbol(in, literals, distances, produced)) {
        case Step::Next:
            continue;
        case Step::End:
            return true;
        case Step::Fail:
            return false;
        }
    }
}

/// Decodes the symbols of one compressed block up to its end-of-block code,
/// keeping count of the output's length only, to check each distance.
bool skip_symbols(BitReader& reader, const HuffmanCode& literals, const HuffmanCode& distances,
                  std::uint64_t& produced) {
    // Copies the compiler can keep in registers; they go back on the way out.
    BitReader in = reader;
    std::uint64_t count = produced;
    const bool ended = skip_symbols_of(in, literals, distances, count);
    reader = in;
    produced = count;
    return ended;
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
    if (!lengths_code.build(code_lengths, 19, Alphabet::CodeLengths)) return false;
    std::uint8_t lengths[286 + 30] = {};
    for (std::uint32_t i = 0; i < hlit + hdist;) {
        const Meaning m = lengths_code.decode(in);
        if (code_length(m) == 0) return false;
        const std::uint32_t symbol = base(m);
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
    return literals.build(lengths, hlit, Alphabet::LiteralsAndLengths) &&
           distances.build(lengths + hlit, hdist, Alphabet::Distances);
}

/// The codes of a block with fixed Huffman codes.
struct FixedCodes {
    HuffmanCode literals, distances;
    FixedCodes() {
        std::uint8_t lengths[288];
        for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        literals.build(lengths, 288, Alphabet::LiteralsAndLengths);
        std::uint8_t five[32];
        for (auto& l : five) l = 5;
        distances.build(five, 32, Alphabet::Distances);  // 30 and 31 decode, and are refused as distances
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
