#include "zip/deflate_scan.h"

#include <libdeflate.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zip/deflate_block.h"

namespace diagnostic::zip {
namespace {

bool same(const std::optional<StreamEnd>& a, const std::optional<StreamEnd>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->last_header_bit == b->last_header_bit && a->end_bit == b->end_bit);
}

std::string describe(const std::optional<StreamEnd>& e) {
    return e ? std::to_string(e->last_header_bit) + ".." + std::to_string(e->end_bit) : "none";
}

Bytes deflated(const std::string& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// The scanner finds what zlib's walk finds: every level, data that deflates
// well, badly and not at all, sizes around the stored-block and block
// limits, and streams that end on every bit of their last byte.
TEST(DeflateScan, AgreesWithZlibOnEveryKindOfStream) {
    std::mt19937 random(1217);
    std::string text, noise, mixed;
    while (text.size() < (1u << 20)) text += "12:03:04 INFO kestrow-core: peer 10.0.3.7 synced " + std::to_string(random() % 100000) + " items\n";
    for (std::size_t i = 0; i < (1u << 20); ++i) noise += static_cast<char>(random());
    for (std::size_t i = 0; i < (1u << 20); ++i) mixed += i % 4096 < 2048 ? text[i] : noise[i];
    std::set<std::size_t> padding_seen;
    int streams = 0;
    for (const std::string* data : {&text, &noise, &mixed}) {
        for (const std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{65535}, std::size_t{65536},
                                       std::size_t{300001}, std::size_t{1} << 20}) {
            for (int level = 0; level <= 12; ++level) {
                const Bytes stream = deflated(data->substr(0, size), level);
                const auto scanned = scan_deflate_stream(stream.data(), stream.size());
                const auto walked = walk_deflate_stream(stream.data(), stream.size());
                ASSERT_TRUE(walked.has_value()) << size << " bytes, level " << level;
                EXPECT_TRUE(same(scanned, walked)) << size << " bytes, level " << level << ": " << describe(scanned)
                                                   << " against " << describe(walked);
                padding_seen.insert(walked->end_bit % 8);
                ++streams;
            }
        }
    }
    // Short texts of every length up to 64 bytes end on every bit.
    for (std::size_t size = 1; size <= 64; ++size) {
        const Bytes stream = deflated(text.substr(0, size), 6);
        const auto walked = walk_deflate_stream(stream.data(), stream.size());
        EXPECT_TRUE(same(scan_deflate_stream(stream.data(), stream.size()), walked)) << size;
        if (walked) padding_seen.insert(walked->end_bit % 8);
    }
    EXPECT_EQ(padding_seen.size(), 8u);
    EXPECT_GT(streams, 200);
}

// What is no complete stream, both refuse.
TEST(DeflateScan, RefusesWhatIsNoCompleteStream) {
    const std::string text(5000, 'k');
    const Bytes whole = deflated(text + "tail", 6);
    Bytes cut(whole.begin(), whole.end() - 1);
    Bytes extra = whole;
    extra.push_back(0);
    Bytes not_final = whole;
    not_final[0] &= 0xFE;  // the only block loses its final bit: the stream goes on past the data
    const unsigned char reserved_type[] = {0x07, 0x00};  // BFINAL, BTYPE 11
    const unsigned char bad_stored[] = {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'};  // NLEN wrong
    const unsigned char far_back[] = {0x03, 0x02, 0x00};  // fixed codes: length 3 at distance 1, first thing
    struct Case {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"cut short", cut},
        {"a byte after the end", extra},
        {"no final block", not_final},
        {"reserved block type", Bytes(reserved_type, reserved_type + sizeof reserved_type)},
        {"stored lengths that disagree", Bytes(bad_stored, bad_stored + sizeof bad_stored)},
        {"a distance before the start", Bytes(far_back, far_back + sizeof far_back)},
        {"empty", Bytes()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(scan_deflate_stream(c.stream.data(), c.stream.size()).has_value()) << c.what;
        EXPECT_FALSE(walk_deflate_stream(c.stream.data(), c.stream.size()).has_value()) << c.what;
    }
}

/// Packs bits into bytes as deflate does: fields least significant bit
/// first, Huffman codes most significant bit first.
class BitWriter {
public:
    void field(std::uint32_t value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i) bit((value >> i) & 1u);
    }
    void code(std::uint32_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) bit((value >> i) & 1u);
    }
    Bytes bytes() const { return out_; }

private:
    void bit(std::uint32_t b) {
        if (count_ % 8 == 0) out_.push_back(0);
        out_.back() |= static_cast<unsigned char>(b << (count_ % 8));
        ++count_;
    }
    Bytes out_;
    std::size_t count_ = 0;
};

/// One block with fixed codes: `before` as literals, a match of `length`
/// (10) at `distance` (1 to 16), then `after` as literals.
Bytes fixed_block_with_match(const std::string& before, unsigned distance, const std::string& after) {
    BitWriter w;
    w.field(1, 1);  // BFINAL
    w.field(1, 2);  // fixed codes
    auto literal = [&](unsigned char c) {
        if (c < 144) w.code(0x30 + c, 8);
        else w.code(0x190 + (c - 144), 9);
    };
    for (const char c : before) literal(static_cast<unsigned char>(c));
    w.code(264 - 256, 7);  // length 10, no extra bits
    // Distance codes 0-3 are 1-4; 4-5 take one extra bit, 6-7 two: enough for 1 to 16.
    if (distance <= 4) {
        w.code(distance - 1, 5);
    } else if (distance <= 8) {
        w.code(distance <= 6 ? 4 : 5, 5);
        w.field((distance - 5) % 2, 1);
    } else {
        w.code(distance <= 12 ? 6 : 7, 5);
        w.field((distance - 9) % 4, 2);
    }
    for (const char c : after) literal(static_cast<unsigned char>(c));
    w.code(0, 7);  // end of block
    return w.bytes();
}

// A match may reach back to the first byte of the stream but not one byte
// before it, wherever in the data it comes.
TEST(DeflateScan, DistancesReachBackToTheStartAndNoFurther) {
    const std::string before = "abcdefghij", after(40, 'z');
    for (const unsigned distance : {9u, 10u, 11u, 16u}) {
        const Bytes stream = fixed_block_with_match(before, distance, after);
        const auto walked = walk_deflate_stream(stream.data(), stream.size());
        EXPECT_EQ(walked.has_value(), distance <= before.size()) << distance;
        EXPECT_TRUE(same(scan_deflate_stream(stream.data(), stream.size()), walked))
            << distance << ": " << describe(scan_deflate_stream(stream.data(), stream.size()));
    }
}

}  // namespace
}  // namespace diagnostic::zip
