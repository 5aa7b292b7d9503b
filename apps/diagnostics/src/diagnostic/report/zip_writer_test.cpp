#include "diagnostic/report/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "zip_reader.h"

namespace diagnostic {
namespace {

using testing_support::TempDir;

int create(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

TEST(ZipWriter, DiscardedDataLeavesTheEntryAsIfNothingWasWritten) {
    TempDir dir;
    {
        ZipWriter writer(create(dir / "a.zip"));
        const ZipDateTime when{2024, 2, 29, 23, 59, 58};
        ASSERT_FALSE(writer.start_file("partial", when, 0100644, 6));
        const std::string junk(300000, 'j');
        ASSERT_FALSE(writer.write(junk.data(), junk.size()));
        ASSERT_FALSE(writer.discard_data());
        ASSERT_FALSE(writer.finish_entry());
        ASSERT_FALSE(writer.start_file("rewritten", when, 0100644, 6));
        ASSERT_FALSE(writer.write("abc", 3));
        ASSERT_FALSE(writer.discard_data());
        ASSERT_FALSE(writer.write("kept", 4));
        ASSERT_FALSE(writer.start_directory("d/", when, 040755));  // completes "rewritten"
        ASSERT_FALSE(writer.finish());
    }
    const auto entries = testing_support::read_zip(dir / "a.zip");
    ASSERT_EQ(testing_support::entry_names(entries), (std::vector<std::string>{"partial", "rewritten", "d/"}));
    EXPECT_EQ(entries[0].data, "");
    EXPECT_EQ(entries[1].data, "kept");
    EXPECT_EQ(entries[1].time, "2024-02-29 23:59:58");
    // Nothing of the discarded data is left in the file.
    EXPECT_LT(testing_support::read_file(dir / "a.zip").size(), 1000u);
}

TEST(ZipWriter, ManyEntriesAndAnEmptyArchive) {
    TempDir dir;
    {
        ZipWriter empty(create(dir / "empty.zip"));
        ASSERT_FALSE(empty.finish());
    }
    EXPECT_EQ(testing_support::read_file(dir / "empty.zip").size(), 22u);  // the end record alone
    {
        ZipWriter writer(create(dir / "many.zip"));
        for (int i = 0; i < 300; ++i) {
            const std::string text = "entry " + std::to_string(i);
            ASSERT_FALSE(writer.start_file("f" + std::to_string(i), ZipDateTime{}, 0100644, 6));
            ASSERT_FALSE(writer.write(text.data(), text.size()));
        }
        ASSERT_FALSE(writer.finish());
    }
    const auto entries = testing_support::read_zip(dir / "many.zip");
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_EQ(entries[299].data, "entry 299");
}

TEST(ZipWriter, FailingFileIsReportedAndReleasedQuietly) {
    TempDir dir;
    testing_support::write_file(dir / "ro.zip", "");
    testing::internal::CaptureStderr();
    {
        // Opened for reading only: every write fails.
        ZipWriter writer(::open((dir / "ro.zip").c_str(), O_RDONLY | O_CLOEXEC));
        const auto error = writer.start_file("x", ZipDateTime{}, 0100644, 6);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->text, "Bad file descriptor (os error 9)");
        const auto finished = writer.finish();
        ASSERT_TRUE(finished.has_value());
        EXPECT_EQ(finished->text, "Bad file descriptor (os error 9)");
    }
    // The second attempt and its message belong to the report archive.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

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
    EXPECT_EQ((ZipDateTime{2021, 6, 15, 0, 0, 0}.dos_date()), (41 << 9) | (6 << 5) | 15);
}

}  // namespace
}  // namespace diagnostic
