/*
 * Checks the hash against answers that come from elsewhere. Fixed vectors test the hash object
 * alone, fed in one call and then in pieces, where the split must not change the digest. The file
 * function is compared with the sha256sum program, then given two inputs it must refuse.
 */
#include "sys/sha256.h"
#include <sys/stat.h>

#include <algorithm>

#include <string>

#include <gtest/gtest.h>

#include "process.h"
#include "temp_dir.h"

namespace {

std::string digest(const std::string& text) {
    sys::Sha256 hash;
    hash.update(text.data(), text.size());
    return hash.hex_digest();
}

// The FIPS 180-4 examples and NIST's long-message vector, fed whole and in
// pieces that straddle the 64-byte blocks and the 56-byte padding edge.
TEST(Sha256, FipsVectorsWholeAndInPieces) {
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digest(c.text), c.expected) << c.text.size() << " bytes";
        for (const std::size_t piece : {1u, 7u, 55u, 63u, 64u, 65u}) {
            sys::Sha256 hash;
            // The last piece is cut to what is left: 112 bytes in pieces of 55 go in as 55, 55 and
            // 2. The empty text gets no update call here, while digest() makes one of size 0.
            for (std::size_t at = 0; at < c.text.size(); at += piece)
                hash.update(c.text.data() + at, std::min(piece, c.text.size() - at));
            EXPECT_EQ(hash.hex_digest(), c.expected) << c.text.size() << " bytes in pieces of " << piece;
        }
    }
}

// A file's digest agrees with sha256sum's; a FIFO or a file over the bound
// is refused without being read.
TEST(Sha256, FileDigestIsBoundedAndAgreesWithSha256sum) {
    testing_support::TempDir dir;
    std::string data;
    for (int i = 0; i < 20000; ++i) data += std::to_string(i * 7919) + "\n";
    testing_support::write_file(dir / "program", data);
    const auto run = testing_support::run_program({"/usr/bin/sha256sum", dir / "program"}, {});
    const auto got = sys::file_sha256(dir / "program", data.size());
    ASSERT_TRUE(got.ok()) << got.error().text;
    // sha256sum prints 64 hex digits before the file name, and only those are compared.
    EXPECT_EQ(*got, run.out.substr(0, 64));
    // The limit is inclusive: the file's exact size passed above, one byte less is refused.
    EXPECT_FALSE(sys::file_sha256(dir / "program", data.size() - 1).ok());
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const auto fifo = sys::file_sha256(dir / "fifo", 1 << 20);
    ASSERT_FALSE(fifo.ok());
    // The kind shows that the refusal came from the file's type and not from the limit.
    EXPECT_EQ(fifo.error().kind, sys::ErrorKind::NotRegular);
}

}  // namespace
