/*
 * Writes archives through ZipWriter into temporary directories, reads them back and compares
 * names, contents, sizes and checksums with what went in. Each writer sits in an inner scope, so
 * it is destroyed before its file is examined. Within a scope the order is to start an entry,
 * write to it, complete it outright or by starting the next, and call finish last. The joining of
 * deflate streams and the conversion to DOS date and time are tested on their own, without an
 * archive.
 */
#include "diagnostic/report/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <random>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "zip_reader.h"

namespace diagnostic {
namespace {

using testing_support::TempDir;

sys::Fd create(const std::string& path) { return sys::Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)); }

// Covers both ways on from a discard: "partial" is finished straight after it and ends up empty,
// while "rewritten" takes new data and holds that alone. discard_data drops the data but leaves
// the entry open, so both names still appear in the listing.
TEST(ZipWriter, DiscardedDataLeavesTheEntryAsIfNothingWasWritten) {
    TempDir dir;
    {
        ZipWriter writer(create(dir / "a.zip"));
        // The seconds are even because DOS time counts in steps of two: 58 survives the round trip
        // checked below, where 59 would come back as 58.
        const ZipDateTime when{2024, 2, 29, 23, 59, 58};
        ASSERT_TRUE(writer.start_file("partial", when, 0100644, 6));
        const std::string junk(3 * kDeflateBlockSize + 300000, 'j');  // blocks in flight when discarded
        ASSERT_TRUE(writer.write(junk.data(), junk.size()));
        ASSERT_TRUE(writer.discard_data());
        ASSERT_TRUE(writer.finish_entry());
        ASSERT_TRUE(writer.start_file("rewritten", when, 0100644, 6));
        ASSERT_TRUE(writer.write("abc", 3));
        ASSERT_TRUE(writer.discard_data());
        ASSERT_TRUE(writer.write("kept", 4));
        ASSERT_TRUE(writer.start_directory("d/", when, 040755));  // completes "rewritten"
        ASSERT_TRUE(writer.finish());
    }
    const auto entries = testing_support::read_zip(dir / "a.zip");
    ASSERT_EQ(testing_support::entry_names(entries), (std::vector<std::string>{"partial", "rewritten", "d/"}));
    EXPECT_EQ(entries[0].data, "");
    EXPECT_EQ(entries[1].data, "kept");
    EXPECT_EQ(entries[1].time, "2024-02-29 23:59:58");
    // Nothing of the discarded data is left in the file.
    EXPECT_LT(testing_support::read_file(dir / "a.zip").size(), 1000u);
}

// Entries of every size around the block boundaries, of data that deflates
// well and of data that does not, written in pieces of several sizes: each
// inflates to its input.
TEST(ZipWriter, BlockBoundariesInflateToTheirInput) {
    constexpr std::size_t B = kDeflateBlockSize;
    // The C++ standard fixes what this generator yields for a given seed, so the data and the last
    // size, which lies from 2 * B to just under 3 * B, are the same on every run.
    std::mt19937 random(20261216);
    const std::size_t sizes[] = {0, 1, B - 1, B, B + 1, 3 * B + 7, B * 2 + random() % B};
    std::vector<std::string> inputs;
    for (const bool compressible : {true, false}) {
        for (const std::size_t size : sizes) {
            std::string data;
            data.reserve(size);
            while (data.size() < size) {
                if (compressible)
                    data += "2026-12-16 18:00:00 INFO request " + std::to_string(data.size() % 977) + "\n";
                else
                    data += static_cast<char>(random());
            }
            // Whole lines are appended, so the last one may overshoot; cutting it back gives the
            // exact size the boundary case needs.
            data.resize(size);
            inputs.push_back(std::move(data));
        }
    }
    TempDir dir;
    {
        ZipWriter writer(create(dir / "blocks.zip"));
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            ASSERT_TRUE(writer.start_file("f" + std::to_string(i), ZipDateTime{}, 0100644, 6));
            // With 14 inputs the exponent wraps: the compressible entries 0 to 6 go in pieces of 1
            // to 64 KiB, entries 7 to 11 in 128 KiB to 2 MiB, and 12 and 13 in 1 and 2 KiB again.
            const std::size_t piece = std::size_t{1} << (10 + i % 12);  // 1 KiB to 2 MiB
            for (std::size_t at = 0; at < inputs[i].size(); at += piece)
                ASSERT_TRUE(writer.write(inputs[i].data() + at, std::min(piece, inputs[i].size() - at)));
        }
        ASSERT_TRUE(writer.finish());
    }
    const auto entries = testing_support::read_zip(dir / "blocks.zip");
    ASSERT_EQ(entries.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // 8 is deflate in the zip format. It is expected of the empty entries 0 and 7 too, for
        // which write is never called.
        EXPECT_EQ(entries[i].method, 8) << i;
        EXPECT_EQ(entries[i].size, inputs[i].size()) << i;
        const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(inputs[i].data()), static_cast<uInt>(inputs[i].size()));
        EXPECT_EQ(entries[i].crc, crc) << i << ": " << inputs[i].size() << " bytes";
    }
}

// A stream that lacks its last byte or carries one too many must be refused, because data appended
// to it would not start where its own ends. Each case works on a copy, as the unchanged stream
// serves as the final block further down.
TEST(ZipWriter, JoinableStreamsMustInflateWhole) {
    BlockCompressor compressor(6);
    std::vector<unsigned char> stream;
    const std::string text(100000, 'x');
    ASSERT_TRUE(compressor.compress(reinterpret_cast<const unsigned char*>(text.data()), text.size(), true, stream));
    auto cut = stream;
    cut.pop_back();
    EXPECT_FALSE(make_joinable(cut));
    auto extra = stream;
    extra.push_back(0);
    EXPECT_FALSE(make_joinable(extra));
    auto joinable = stream;
    ASSERT_TRUE(make_joinable(joinable));
    // Joined with a final block, it inflates to the data, then ends.
    joinable.insert(joinable.end(), stream.begin(), stream.end());
    // The ten spare bytes let surplus output show up in total_out instead of being held back by a
    // full buffer.
    std::string out(2 * text.size() + 10, '\0');
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or trailing checksum.
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = joinable.data();
    z.avail_in = static_cast<uInt>(joinable.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    // If the first stream still ended the data, inflate would return Z_STREAM_END as well, but
    // with total_out at 100000 and input left over. This check and the next tell the two cases
    // apart.
    EXPECT_EQ(z.total_out, 2 * text.size());
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
}

TEST(ZipWriter, ManyEntriesAndAnEmptyArchive) {
    TempDir dir;
    {
        ZipWriter empty(create(dir / "empty.zip"));
        ASSERT_TRUE(empty.finish());
    }
    EXPECT_EQ(testing_support::read_file(dir / "empty.zip").size(), 22u);  // the end record alone
    {
        ZipWriter writer(create(dir / "many.zip"));
        // No entry is finished by hand: each start_file completes the one before, and finish
        // completes entry 299, which is why its data is checked.
        for (int i = 0; i < 300; ++i) {
            const std::string text = "entry " + std::to_string(i);
            ASSERT_TRUE(writer.start_file("f" + std::to_string(i), ZipDateTime{}, 0100644, 6));
            ASSERT_TRUE(writer.write(text.data(), text.size()));
        }
        ASSERT_TRUE(writer.finish());
    }
    const auto entries = testing_support::read_zip(dir / "many.zip");
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_EQ(entries[299].data, "entry 299");
}

// The file is created beforehand so that opening it succeeds and the failure comes from writing.
// finish must report the same error again, and stderr is collected after the scope closes so that
// output from the destructor would count too.
TEST(ZipWriter, FailingFileIsReportedAndReleasedQuietly) {
    TempDir dir;
    testing_support::write_file(dir / "ro.zip", "");
    testing::internal::CaptureStderr();
    {
        // Opened for reading only: every write fails.
        ZipWriter writer(sys::Fd(::open((dir / "ro.zip").c_str(), O_RDONLY | O_CLOEXEC)));
        const auto error = writer.start_file("x", ZipDateTime{}, 0100644, 6);
        ASSERT_FALSE(error.ok());
        EXPECT_EQ(error.error().text, "Bad file descriptor (os error 9)");
        const auto finished = writer.finish();
        ASSERT_FALSE(finished.ok());
        EXPECT_EQ(finished.error().text, "Bad file descriptor (os error 9)");
    }
    // The second attempt and its message belong to the report archive.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A time outside the range becomes the start of 1980 at either end, not the nearest limit: one
// second past 2107 also gives 1980. Comparing the packed forms ignores an odd second, since 57 and
// 56 both pack to 28.
TEST(ZipTime, ConvertsToUtcWithinTheDosRange) {
    struct Case {
        std::int64_t seconds;
        ZipDateTime expected;
    } cases[] = {
        {315532800, {1980, 1, 1, 0, 0, 0}},
        {315532799, {1980, 1, 1, 0, 0, 0}},  // 1979: out of range
        {-1, {1980, 1, 1, 0, 0, 0}},
        {1623760497, {2021, 6, 15, 12, 34, 57}},
        {4354819199, {2107, 12, 31, 23, 59, 59}},
        {4354819200, {1980, 1, 1, 0, 0, 0}},  // 2108
    };
    for (const auto& c : cases) {
        const auto t = zip_time_from_unix(c.seconds);
        EXPECT_EQ(t.dos_date(), c.expected.dos_date()) << c.seconds;
        EXPECT_EQ(t.dos_time(), c.expected.dos_time()) << c.seconds;
    }
    EXPECT_EQ((ZipDateTime{2021, 6, 15, 12, 34, 57}.dos_time()), (12 << 11) | (34 << 5) | 28);
    // The year is stored as an offset from 1980, so 2021 gives 41.
    EXPECT_EQ((ZipDateTime{2021, 6, 15, 0, 0, 0}.dos_date()), (41 << 9) | (6 << 5) | 15);
}

}  // namespace
}  // namespace diagnostic
