#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "output_capture.h"
#include "process.h"
#include "report/report_archive.h"
#include "scoped_env.h"
#include "sys/fd.h"
#include "temp_dir.h"
#include "zip_reader.h"

namespace diagnostic {
namespace {

// An entry holds at most 4 GiB - 1 bytes. A larger log file is left out
// (its entry empty), and the archive stays complete and valid with the rest.
TEST(ReportArchiveSlow, FileBeyondFourGibibytesKeepsTheArchiveValid) {
    testing_support::TempDir dir;
    const std::string big = dir / "huge.log";
    const sys::Fd fd(::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(::ftruncate(fd.get(), (off_t{1} << 32) + 1), 0);  // sparse: costs no disk
    testing_support::write_file(dir / "after.log", "still here");

    testing_support::OutputCapture out;
    Console console(out.file());
    auto archive = ReportArchive::open(dir / "report.zip", console);
    ASSERT_TRUE(archive.ok());
    archive->add_file(big, "logs/huge.log");
    archive->add_file(dir / "after.log", "logs/after.log");
    archive->finish();
    EXPECT_EQ(out.text(), "Creating report ... \nCan't write file " + big + "\nReport is saved into: " +
                              dir / "report.zip\n");
    const auto entries = testing_support::read_zip(dir / "report.zip");
    ASSERT_EQ(testing_support::entry_names(entries), (std::vector<std::string>{"logs/huge.log", "logs/after.log"}));
    EXPECT_EQ(entries[0].size, 0u);
    EXPECT_EQ(entries[1].data, "still here");
}

}  // namespace
}  // namespace diagnostic
