#include "zip/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "zip_reader.h"

namespace diagnostic::zip {
namespace {

// Past the classic limits with stored data: an entry that starts beyond
// 4 GiB carries its offset in a ZIP64 extra field (version 45), and the end
// records carry the central directory's offset in ZIP64 form.
TEST(ZipWriterSlow, EntryBeyondFourGibibytesGetsZip64Fields) {
    // In memory where there is a tmpfs for it: 4 GiB through the disk's write-back takes minutes.
    testing_support::ScopedEnv tmpdir("TMPDIR", ::access("/dev/shm", W_OK) == 0 ? std::optional<std::string>("/dev/shm")
                                                                               : std::nullopt);
    testing_support::TempDir dir;
    {
        ZipWriter writer(sys::Fd(::open((dir / "big.zip").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)));
        // Noise does not shrink: it goes into stored blocks, quickly, and the archive past 4 GiB.
        std::string noise(1 << 20, '\0');
        std::uint32_t x = 4;
        for (auto& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        for (const char* name : {"first", "second"}) {
            ASSERT_TRUE(writer.start_file(name, ZipDateTime{}));
            for (int i = 0; i < 2100; ++i) ASSERT_TRUE(writer.write(noise.data(), noise.size()));
        }
        ASSERT_TRUE(writer.start_file("beyond", ZipDateTime{}));
        ASSERT_TRUE(writer.write("past four GiB", 13));
        // A small file compressed on a worker and written later lands past the limit too.
        const std::string queued = "queued past four GiB";
        ASSERT_TRUE(writer.queue_file("queued", "queued.log", ZipDateTime{},
                                      reinterpret_cast<const unsigned char*>(queued.data()), queued.size()));
        ASSERT_TRUE(writer.finish());
        const auto outcomes = writer.take_outcomes();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_TRUE(outcomes[0].entry && outcomes[0].data);
    }
    // Reading 4 GiB back takes minutes: unzip and Python's zipfile test the
    // last entry only, which they find through the ZIP64 fields alone.
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    const auto tested =
        testing_support::run_program({"/usr/bin/unzip", "-tqq", dir / "big.zip", "beyond", "queued"}, env);
    EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
    const char* check =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "i = z.getinfo('beyond')\n"
        "assert z.read(i) == b'past four GiB'\n"
        "assert i.header_offset > 2**32 and i.extract_version == 45, (i.header_offset, i.extract_version)\n"
        "q = z.getinfo('queued')\n"
        "assert z.read(q) == b'queued past four GiB' and q.extract_version == 45, q.extract_version\n"
        "assert [e.file_size for e in z.infolist()] == [2100 << 20, 2100 << 20, 13, 20]\n"
        "assert z.getinfo('first').extract_version == 20\n";
    const auto checked = testing_support::run_program({"/usr/bin/python3", "-c", check, dir / "big.zip"}, env);
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
}

}  // namespace
}  // namespace diagnostic::zip
