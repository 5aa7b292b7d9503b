#include "zip/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "process.h"
#include "temp_dir.h"
#include "zip/block_pipeline.h"
#include "zip/deflate_block.h"
#include "zip_reader.h"

namespace diagnostic::zip {
namespace {

using testing_support::TempDir;

sys::Fd create(const std::string& path) { return sys::Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)); }

TEST(ZipWriter, DiscardedDataLeavesTheEntryAsIfNothingWasWritten) {
    TempDir dir;
    {
        ZipWriter writer(create(dir / "a.zip"));
        const ZipDateTime when{2024, 2, 29, 23, 59, 58};
        ASSERT_TRUE(writer.start_file("partial", when));
        const std::string junk(3 * kDeflateBlockSize + 300000, 'j');  // blocks in flight when discarded
        ASSERT_TRUE(writer.write(junk.data(), junk.size()));
        ASSERT_TRUE(writer.discard_data());
        ASSERT_TRUE(writer.finish_entry());
        ASSERT_TRUE(writer.start_file("rewritten", when));
        ASSERT_TRUE(writer.write("abc", 3));
        ASSERT_TRUE(writer.discard_data());
        ASSERT_TRUE(writer.write("kept", 4));
        ASSERT_TRUE(writer.start_directory("d/", when));  // completes "rewritten"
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
            data.resize(size);
            inputs.push_back(std::move(data));
        }
    }
    TempDir dir;
    {
        ZipWriter writer(create(dir / "blocks.zip"));
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            ASSERT_TRUE(writer.start_file("f" + std::to_string(i), ZipDateTime{}));
            const std::size_t piece = std::size_t{1} << (10 + i % 12);  // 1 KiB to 2 MiB
            for (std::size_t at = 0; at < inputs[i].size(); at += piece)
                ASSERT_TRUE(writer.write(inputs[i].data() + at, std::min(piece, inputs[i].size() - at)));
        }
        ASSERT_TRUE(writer.finish());
    }
    const auto entries = testing_support::read_zip(dir / "blocks.zip");
    ASSERT_EQ(entries.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(entries[i].method, 8) << i;
        EXPECT_EQ(entries[i].size, inputs[i].size()) << i;
        const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(inputs[i].data()), static_cast<uInt>(inputs[i].size()));
        EXPECT_EQ(entries[i].crc, crc) << i << ": " << inputs[i].size() << " bytes";
    }
}

TEST(ZipWriter, JoinableStreamsMustInflateWhole) {
    BlockCompressor compressor;
    Bytes stream;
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
    std::string out(2 * text.size() + 10, '\0');
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = joinable.data();
    z.avail_in = static_cast<uInt>(joinable.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.total_out, 2 * text.size());
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
}

/// A raw deflate stream inflated whole; none unless it ends exactly at its end.
std::optional<std::string> inflate_whole(const Bytes& stream, std::size_t expected_size) {
    std::string out(expected_size + 1, '\0');
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

// Data that will not shrink is stored, costing 5 bytes per 64 KiB; data
// that shrinks anywhere the trial looks is deflated. Either way the blocks
// join into one stream.
TEST(ZipWriter, IncompressibleBlocksAreStoredAndStillJoin) {
    std::mt19937 random(18);
    const auto noise = [&](std::size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(random());
        return s;
    };
    std::string text;
    while (text.size() < kDeflateBlockSize / 4) text += "2026-12-17 01:02:03 INFO kestrow-core: synced 42 items\n";
    text.resize(kDeflateBlockSize / 4);
    struct Block {
        std::string data;
        bool stored;
    };
    struct Case {
        const char* what;
        std::vector<Block> blocks;
    } cases[] = {
        {"random", {{noise(kDeflateBlockSize), true}, {noise(300000), true}}},
        {"random ending in text", {{noise(kDeflateBlockSize * 3 / 4) + text, false}, {noise(70000), true}}},
        {"text", {{text + text, false}, {text, false}}},
    };
    for (const auto& c : cases) {
        BlockCompressor compressor;
        Bytes joined;
        std::string data;
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            Bytes out;
            const auto& block = c.blocks[i].data;
            const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
            const bool final = i + 1 == c.blocks.size();
            ASSERT_TRUE(compressor.compress(bytes, block.size(), final, out)) << c.what;
            Bytes stored;
            store_blocks(bytes, block.size(), final, stored);
            EXPECT_EQ(out == stored, c.blocks[i].stored) << c.what << ", block " << i;
            joined.insert(joined.end(), out.begin(), out.end());
            data += block;
        }
        const auto inflated = inflate_whole(joined, data.size());
        ASSERT_TRUE(inflated.has_value()) << c.what;
        EXPECT_TRUE(*inflated == data) << c.what;
        // Stored costs 5 bytes per 64 KiB at most.
        EXPECT_LE(joined.size(), data.size() + 5 * (data.size() / 65535 + c.blocks.size())) << c.what;
    }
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
        for (int i = 0; i < 300; ++i) {
            const std::string text = "entry " + std::to_string(i);
            ASSERT_TRUE(writer.start_file("f" + std::to_string(i), ZipDateTime{}));
            ASSERT_TRUE(writer.write(text.data(), text.size()));
        }
        ASSERT_TRUE(writer.finish());
    }
    const auto entries = testing_support::read_zip(dir / "many.zip");
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_EQ(entries[299].data, "entry 299");
}

// More entries than the classic end record counts: the central directory
// is followed by the ZIP64 end record, its locator and a classic end record
// that defers to them, each field where a reader looks for it.
TEST(ZipWriter, EntriesPastTheClassicCountGetZip64EndRecords) {
    TempDir dir;
    constexpr int kEntries = 0xFFFF;  // the classic record's count would read as "see ZIP64"
    {
        ZipWriter writer(create(dir / "many.zip"));
        for (int i = 0; i < kEntries; ++i) {
            const std::string name = "logs/" + std::to_string(i) + (i % 5 == 0 ? "\xC3\xA9" : "");
            ASSERT_TRUE(writer.queue_file(name, name, ZipDateTime{}, nullptr, 0));
        }
        ASSERT_TRUE(writer.finish());
    }
    const char* check =
        "import struct, sys, zipfile\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "sig, disk, cd_disk, here, total, cd_size, cd_at, comment = struct.unpack('<IHHHHIIH', raw[-22:])\n"
        "assert (sig, disk, cd_disk, here, total, comment) == (0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0), raw[-22:]\n"
        "sig, disk, end64_at, disks = struct.unpack('<IIQI', raw[-42:-22])\n"
        "assert (sig, disk, disks) == (0x07064b50, 0, 1) and end64_at == len(raw) - 42 - 56, (sig, end64_at)\n"
        "f = struct.unpack('<IQHHIIQQQQ', raw[end64_at:end64_at + 56])\n"
        "assert f[:6] == (0x06064b50, 44, 0x032E, 45, 0, 0), f\n"
        "count, cd_size64, cd_at64 = f[7], f[8], f[9]\n"
        "assert f[6] == count == 65535 and (cd_size64, cd_at64) == (cd_size, cd_at), f\n"
        "assert cd_at + cd_size == end64_at and raw[cd_at:cd_at + 4] == b'PK\\x01\\x02'\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "names = [i.filename for i in z.infolist()]\n"
        "assert len(names) == 65535 and names[5] == 'logs/5\\u00e9' and names[-1] == 'logs/65534', names[-3:]\n"
        "assert z.getinfo('logs/5\\u00e9').flag_bits == 0x800 and z.getinfo('logs/6').flag_bits == 0\n"
        "assert z.testzip() is None\n";
    const auto checked = testing_support::run_program({"/usr/bin/python3", "-c", check, dir / "many.zip"},
                                                      {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"});
    EXPECT_EQ(checked.exit_code, 0) << checked.err.substr(0, 2000);
}

TEST(ZipWriter, FailingFileIsReportedAndReleasedQuietly) {
    TempDir dir;
    testing_support::write_file(dir / "ro.zip", "");
    testing::internal::CaptureStderr();
    {
        // Opened for reading only: every write fails.
        ZipWriter writer(sys::Fd(::open((dir / "ro.zip").c_str(), O_RDONLY | O_CLOEXEC)));
        const auto error = writer.start_file("x", ZipDateTime{});
        ASSERT_FALSE(error.ok());
        EXPECT_EQ(error.error().text, "Bad file descriptor (os error 9)");
        const auto finished = writer.finish();
        ASSERT_FALSE(finished.ok());
        EXPECT_EQ(finished.error().text, "Bad file descriptor (os error 9)");
    }
    // The second attempt and its message belong to the report archive.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

const sys::Error kDiskFull{"the disk is full", 0, sys::ErrorKind::NoSpace};
const sys::Error kDeviceFailed{"the device failed"};

/// A real file that fails the calls a test picks, as a full disk or a
/// failing device would: the writer's roll-back paths in-process.
class FaultyFile final : public sys::WritableFile {
public:
    enum class Op { Write, Truncate, Sync, Close };
    /// Whether a call fails: the operation, and for a write its offset and bytes.
    using Picker = std::function<bool(Op, std::uint64_t offset, const std::string& bytes)>;

    FaultyFile(const std::string& path, Picker picker) : real_(sys::writable_file(create(path))), picker_(picker) {}

    sys::Result<void> write_at(std::uint64_t offset, const void* data, std::size_t size,
                               std::size_t& written) override {
        const std::string bytes(static_cast<const char*>(data), size);
        if (!picker_(Op::Write, offset, bytes)) return real_->write_at(offset, data, size, written);
        // Part of it reaches the file first, as on a disk that fills up.
        (void)real_->write_at(offset, data, size / 2, written);
        return kDiskFull;
    }
    sys::Result<void> truncate(std::uint64_t size) override {
        if (picker_(Op::Truncate, size, {})) return kDeviceFailed;
        return real_->truncate(size);
    }
    sys::Result<void> sync() override {
        if (picker_(Op::Sync, 0, {})) return kDeviceFailed;
        return real_->sync();
    }
    sys::Result<void> close() override {
        if (picker_(Op::Close, 0, {})) {
            (void)real_->close();
            return kDeviceFailed;
        }
        return real_->close();
    }

private:
    std::unique_ptr<sys::WritableFile> real_;
    Picker picker_;
};

bool starts_with(const std::string& bytes, const char* signature) { return bytes.rfind(signature, 0) == 0; }

// Every roll-back path of the writer, reached by one failing call: what the
// caller is told, whether a second attempt at finishing helps, and what a
// reader finds in the archive when it completes.
TEST(ZipWriter, EachFailingCallLeavesASoundArchiveOrAFinalError) {
    using Op = FaultyFile::Op;
    const std::string big(2 * kDeflateBlockSize + 5000, 'b');  // data through the worker blocks
    struct Case {
        const char* what;
        std::function<FaultyFile::Picker()> picker;  // fresh state per case
        bool finish_ok, second_finish_ok;
        std::vector<std::string> entries;  // on completion: each entry's data, "" when emptied
    } cases[] = {
        {"nothing", [] { return [](Op, std::uint64_t, const std::string&) { return false; }; }, true, true,
         {"alpha", "big", ""}},
        {"a data block of the big entry",
         [] { return [n = 0](Op op, std::uint64_t, const std::string& b) mutable {
                 return op == Op::Write && !starts_with(b, "PK") && b.size() > 1000 && ++n == 2; }; },
         true, true, {"alpha", "", ""}},  // the directory entry is the third
        {"the directory's local header",
         [] { return [n = 0](Op op, std::uint64_t, const std::string& b) mutable {
                 return op == Op::Write && starts_with(b, "PK\x03\x04") && ++n == 3; }; },
         true, true, {"alpha", "big"}},
        {"the central directory, once",
         [] { return [n = 0](Op op, std::uint64_t, const std::string& b) mutable {
                 return op == Op::Write && starts_with(b, "PK\x01\x02") && ++n == 1; }; },
         false, true, {"alpha", "big", ""}},
        {"the sizes written back into a local header",
         [] { return [](Op op, std::uint64_t, const std::string& b) { return op == Op::Write && b.size() == 12; }; },
         false, false, {}},
        {"the roll-back after a failed data write",
         [] { return [failed = false](Op op, std::uint64_t, const std::string& b) mutable {
                 if (op == Op::Write && !starts_with(b, "PK") && b.size() > 1000) return failed = true;
                 return op == Op::Truncate && failed; }; },
         false, false, {}},
        {"the flush to disk",
         [] { return [](Op op, std::uint64_t, const std::string&) { return op == Op::Sync; }; },
         false, false, {}},
        {"the close",
         [] { return [](Op op, std::uint64_t, const std::string&) { return op == Op::Close; }; },
         false, false, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "f.zip";
        sys::Result<void> finished, again;
        {
            ZipWriter writer(std::make_unique<FaultyFile>(path, c.picker()));
            const ZipDateTime when{2026, 12, 17, 1, 2, 4};
            (void)writer.start_file("alpha", when);
            (void)writer.write("alpha", 5);
            (void)writer.start_file("big", when);
            (void)writer.write(big.data(), big.size());
            (void)writer.start_directory("d/", when);
            finished = writer.finish();
            again = finished ? finished : writer.finish();
        }
        EXPECT_EQ(finished.ok(), c.finish_ok) << c.what;
        EXPECT_EQ(again.ok(), c.second_finish_ok) << c.what;
        if (!again) {
            // A final failure keeps telling the same reason.
            EXPECT_EQ(again.error().text, finished.error().text) << c.what;
            continue;
        }
        // Each entry by its name and size, and whole where it is kept.
        // (unzip -t has checked each entry's data against its CRC.)
        const unsigned long big_crc = ::crc32(0, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size()));
        std::vector<std::string> found;
        for (const auto& e : testing_support::read_zip(path)) {
            const bool is_big = e.size == big.size() && e.crc == big_crc;
            found.push_back(is_big ? "big" : e.data.value_or("(" + std::to_string(e.size) + " bytes)"));
        }
        EXPECT_EQ(found, c.entries) << c.what;
    }
}

// Space claimed ahead of the data is given back only by an archive that
// ends short of it: one that covers it has nothing beyond its end, and a
// truncate that changes nothing is not free.
TEST(ZipWriter, CompletionDropsOnlyTheReservationThatOutlastsTheData) {
    std::string noise(8000, '\0');  // deflates to more than it is
    std::uint32_t x = 7;
    for (auto& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    struct Case {
        const char* what;
        std::uint64_t reserved;
        std::size_t data;
        bool truncated;
    } cases[] = {
        {"a small archive inside the reservation", 4096, 10, true},
        {"an archive past the reservation", 4096, noise.size(), false},
        {"no reservation", 0, 10, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::uint64_t> truncates;
        {
            auto file = std::make_unique<FaultyFile>(dir / "r.zip", [&](FaultyFile::Op op, std::uint64_t size,
                                                                         const std::string&) {
                if (op == FaultyFile::Op::Truncate) truncates.push_back(size);
                return false;
            });
            ZipWriter writer(std::move(file), c.reserved);
            ASSERT_TRUE(writer.start_file("f", ZipDateTime{}));
            ASSERT_TRUE(writer.write(noise.data(), c.data));
            ASSERT_TRUE(writer.finish());
        }
        const auto size = testing_support::read_file(dir / "r.zip").size();
        EXPECT_EQ(size > 4096, c.data == noise.size()) << c.what;
        EXPECT_EQ(truncates, c.truncated ? std::vector<std::uint64_t>{size} : std::vector<std::uint64_t>{}) << c.what;
    }
}

/// One step of writing an archive: a file (queued when `queue` and small
/// enough), or a directory when `directory`.
struct Step {
    std::string name, data;
    bool directory = false;
};

std::vector<Step> mixed_steps() {
    std::mt19937 random(5);
    auto text = [&](std::size_t size) {
        std::string s;
        while (s.size() < size) s += "2026-12-17 03:" + std::to_string(random() % 60) + " service: line\n";
        s.resize(size);
        return s;
    };
    std::string noise(5000, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    std::vector<Step> steps = {{"empty", ""},
                               {"one", "x"},
                               {"noise", noise},
                               {"most-of-a-block", text(kDeflateBlockSize - 1)},
                               {"third", text(300 * 1024)},
                               {"two-thousand", text(2000)},
                               {"streamed", text(2 * kDeflateBlockSize + 5)},
                               {"d/", "", true}};
    // More files than a batch holds and than the workers have room for.
    for (int i = 0; i < 150; ++i) steps.push_back({"small-" + std::to_string(i), text(random() % 4000)});
    steps.push_back({"last-empty", ""});
    return steps;
}

/// Writes the steps: small files through `queue_file` when `queue`, every other file streamed.
std::vector<ZipWriter::Outcome> write_steps(ZipWriter& writer, const std::vector<Step>& steps, bool queue) {
    const ZipDateTime when{2026, 12, 17, 3, 4, 6};
    std::vector<ZipWriter::Outcome> settled;
    for (const auto& step : steps) {
        if (step.directory) {
            EXPECT_TRUE(writer.start_directory(step.name, when));
        } else if (queue && step.data.size() < kDeflateBlockSize) {
            const auto* data = reinterpret_cast<const unsigned char*>(step.data.data());
            EXPECT_TRUE(writer.queue_file(step.name, "source of " + step.name, when, data, step.data.size()));
        } else {
            EXPECT_TRUE(writer.start_file(step.name, when));
            EXPECT_TRUE(writer.write(step.data.data(), step.data.size()));
            EXPECT_TRUE(writer.finish_entry());
        }
        const auto outcomes = writer.take_outcomes();
        settled.insert(settled.end(), outcomes.begin(), outcomes.end());
    }
    EXPECT_TRUE(writer.finish());
    const auto outcomes = writer.take_outcomes();
    settled.insert(settled.end(), outcomes.begin(), outcomes.end());
    return settled;
}

// Queued files, compressed in batches on the workers, give the very bytes
// that writing each file in turn gives: same order, headers, data.
TEST(ZipWriter, QueuedFilesMakeTheArchiveStreamedOnesMake) {
    TempDir dir;
    const auto steps = mixed_steps();
    {
        ZipWriter writer(create(dir / "streamed.zip"));
        write_steps(writer, steps, false);
    }
    std::vector<ZipWriter::Outcome> settled;
    {
        ZipWriter writer(create(dir / "queued.zip"));
        settled = write_steps(writer, steps, true);
    }
    const std::string queued = testing_support::read_file(dir / "queued.zip");
    ASSERT_TRUE(queued == testing_support::read_file(dir / "streamed.zip"));
    // Each queued file is told of once, in order, as written whole.
    ASSERT_EQ(settled.size(), steps.size() - 2);
    for (std::size_t i = 0, step = 0; i < settled.size(); ++i, ++step) {
        while (steps[step].directory || steps[step].data.size() >= kDeflateBlockSize) ++step;
        EXPECT_EQ(settled[i].name, steps[step].name) << i;
        EXPECT_EQ(settled[i].source, "source of " + steps[step].name) << i;
        EXPECT_TRUE(settled[i].entry && settled[i].data) << i;
    }
    const auto entries = testing_support::read_zip(dir / "queued.zip");
    ASSERT_EQ(entries.size(), steps.size());
    EXPECT_EQ(entries[1].data, "x");
}

// Workers that get no memory (glibc's arena for their thread could not be
// had) fail no entry: the main thread compresses their jobs again, blocks
// and batches alike, into the very bytes the workers would have made.
TEST(ZipWriter, JobsAWorkerHasNoMemoryForAreCompressedByTheCaller) {
    TempDir dir;
    const auto steps = mixed_steps();
    {
        ZipWriter writer(create(dir / "healthy.zip"));
        write_steps(writer, steps, true);
    }
    std::vector<ZipWriter::Outcome> settled;
    fail_workers_for_lack_of_memory(true);
    {
        ZipWriter writer(create(dir / "starved.zip"));
        settled = write_steps(writer, steps, true);
    }
    fail_workers_for_lack_of_memory(false);
    ASSERT_TRUE(testing_support::read_file(dir / "starved.zip") == testing_support::read_file(dir / "healthy.zip"));
    ASSERT_EQ(settled.size(), steps.size() - 2);
    for (const auto& outcome : settled) EXPECT_TRUE(outcome.entry && outcome.data) << outcome.name;
}

// A failure among queued files: the batch is written again file by file,
// so only the files whose own writes fail lose their data (or, when not
// even an empty entry fits, their entry), and the archive completes.
TEST(ZipWriter, AFailureAmongQueuedFilesFailsThoseFilesAlone) {
    using Op = FaultyFile::Op;
    auto header_of = [](const std::string& bytes, const std::string& name) {
        return starts_with(bytes, "PK\x03\x04") && bytes.size() == 30 + name.size() &&
               bytes.compare(30, name.size(), name) == 0;
    };
    auto batch = [](const std::string& bytes) {  // more than one entry in one write
        return bytes.find("PK\x03\x04", 4) != std::string::npos;
    };
    enum Fate { Whole, Emptied, Missing };
    struct Case {
        const char* what;
        std::function<FaultyFile::Picker()> picker;
        std::map<std::string, Fate> fates;  // files not named stay whole
    } cases[] = {
        {"one batch write, once",
         [=] { return [=, n = 0](Op op, std::uint64_t, const std::string& b) mutable {
                 return op == Op::Write && batch(b) && ++n == 1; }; },
         {}},
        {"every batch write and the data of small-3",
         [=] { return [=, headers = 0, failed = false](Op op, std::uint64_t, const std::string& b) mutable {
                 if (op != Op::Write) return false;
                 if (batch(b)) return true;
                 if (header_of(b, "small-3")) ++headers;
                 else if (headers == 1 && !failed) return failed = true;  // the data after the first header
                 return false; }; },
         {{"small-3", Emptied}}},
        {"every batch write and each header of small-70",
         [=] { return [=](Op op, std::uint64_t, const std::string& b) {
                 return op == Op::Write && (batch(b) || header_of(b, "small-70")); }; },
         {{"small-70", Missing}}},
    };
    const auto steps = mixed_steps();
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<ZipWriter::Outcome> settled;
        {
            ZipWriter writer(std::make_unique<FaultyFile>(dir / "f.zip", c.picker()));
            settled = write_steps(writer, steps, true);
        }
        std::vector<std::string> queued_names;
        for (const auto& step : steps)
            if (!step.directory && step.data.size() < kDeflateBlockSize) queued_names.push_back(step.name);
        ASSERT_EQ(settled.size(), queued_names.size()) << c.what;
        // Each entry by its size and CRC (unzip -t has checked the data against it).
        std::map<std::string, std::pair<unsigned long long, unsigned long>> found;
        for (const auto& e : testing_support::read_zip(dir / "f.zip")) found[e.name] = {e.size, e.crc};
        for (std::size_t i = 0; i < queued_names.size(); ++i) {
            const auto& name = queued_names[i];
            const auto fate = c.fates.count(name) ? c.fates.at(name) : Whole;
            EXPECT_EQ(settled[i].entry.ok(), fate != Missing) << c.what << ": " << name;
            EXPECT_EQ(settled[i].data.ok(), fate == Whole) << c.what << ": " << name;
            if (fate == Missing) {
                EXPECT_EQ(found.count(name), 0u) << c.what << ": " << name;
            } else {
                const auto& step = *std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.name == name; });
                const std::string data = fate == Emptied ? "" : step.data;
                const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
                EXPECT_EQ(found[name], std::make_pair(static_cast<unsigned long long>(data.size()), crc))
                    << c.what << ": " << name;
            }
        }
        EXPECT_EQ(found.size(), steps.size() - c.fates.count("small-70")) << c.what;
    }
}

// Files of more than a block given to close_file: the next file's blocks are
// compressed while the last ones of the file before are, and the archive is
// the very one finish_entry makes, each file told of once, in order.
TEST(ZipWriter, ClosedFilesMakeTheArchiveFinishedOnesMake) {
    std::mt19937 random(9);
    std::string noise(3 * kDeflateBlockSize, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    const std::string text = std::string(4 * kDeflateBlockSize, 'a');
    const std::vector<std::pair<std::string, std::string>> files = {
        {"just-over", text.substr(0, kDeflateBlockSize + 1)}, {"noise", noise},
        {"two-blocks", text.substr(0, 2 * kDeflateBlockSize)}, {"small", "abc"},
        {"empty", ""},  {"again-over", noise.substr(0, kDeflateBlockSize + 1)},
        {"four", text},
    };
    const ZipDateTime when{2026, 12, 18, 5, 6, 8};
    TempDir dir;
    {
        ZipWriter writer(create(dir / "finished.zip"));
        for (const auto& [name, data] : files) {
            ASSERT_TRUE(writer.start_file(name, when));
            ASSERT_TRUE(writer.write(data.data(), data.size()));
            ASSERT_TRUE(writer.finish_entry());
        }
        ASSERT_TRUE(writer.start_directory("d/", when));
        ASSERT_TRUE(writer.finish());
    }
    std::vector<ZipWriter::Outcome> told;
    {
        ZipWriter writer(create(dir / "closed.zip"));
        for (const auto& [name, data] : files) {
            ASSERT_TRUE(writer.start_file(name, when));
            ASSERT_TRUE(writer.write(data.data(), data.size()));
            ASSERT_TRUE(writer.close_file("source of " + name));
            for (auto& outcome : writer.take_outcomes()) told.push_back(std::move(outcome));
        }
        ASSERT_TRUE(writer.start_directory("d/", when));  // completes the last one first
        ASSERT_TRUE(writer.finish());
        for (auto& outcome : writer.take_outcomes()) told.push_back(std::move(outcome));
    }
    ASSERT_TRUE(testing_support::read_file(dir / "closed.zip") == testing_support::read_file(dir / "finished.zip"));
    ASSERT_EQ(told.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(told[i].name, files[i].first);
        EXPECT_EQ(told[i].source, "source of " + files[i].first);
        EXPECT_TRUE(told[i].entry && told[i].data) << files[i].first;
    }
}

// A failure that reaches a closed file while the next one is being written
// fails that file alone: its data is rolled back once its blocks in flight
// are waited for, or the next one has no entry when its header is what fails.
TEST(ZipWriter, AFailureAfterAFileIsClosedFailsItAlone) {
    using Op = FaultyFile::Op;
    std::mt19937 random(11);
    std::string noise(3 * kDeflateBlockSize + 7, '\0');  // stored blocks: each write is one block
    for (auto& c : noise) c = static_cast<char>(random());
    const std::vector<std::pair<std::string, std::string>> files = {
        {"first", noise}, {"second", noise.substr(0, 2 * kDeflateBlockSize + 5)}, {"third", "abc"}};
    auto header_of = [](const std::string& bytes, const std::string& name) {
        return starts_with(bytes, "PK\x03\x04") && bytes.compare(30, name.size(), name) == 0;
    };
    enum Fate { Whole, Emptied, Missing };
    struct Case {
        const char* what;
        std::function<FaultyFile::Picker()> picker;
        std::vector<Fate> fates;  // of first, second, third
    } cases[] = {
        {"nothing", [] { return [](Op, std::uint64_t, const std::string&) { return false; }; },
         {Whole, Whole, Whole}},
        {"the second data block of the first file",
         [] { return [n = 0](Op op, std::uint64_t, const std::string& b) mutable {
                 return op == Op::Write && !starts_with(b, "PK") && b.size() > 1000 && ++n == 2; }; },
         {Emptied, Whole, Whole}},
        {"the header of the second file, which waited for the first's data",
         [=] { return [=](Op op, std::uint64_t, const std::string& b) {
                 return op == Op::Write && header_of(b, "second"); }; },
         {Whole, Missing, Whole}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<bool> told_failed(files.size(), false), missing(files.size(), false);
        {
            ZipWriter writer(std::make_unique<FaultyFile>(dir / "f.zip", c.picker()));
            for (std::size_t i = 0; i < files.size(); ++i) {
                const auto& [name, data] = files[i];
                ASSERT_TRUE(writer.start_file(name, ZipDateTime{}));
                // With few workers the ring fills within the file, and its own write fails.
                if (!writer.write(data.data(), data.size())) told_failed[i] = true;
                ASSERT_TRUE(writer.close_file(name));
            }
            ASSERT_TRUE(writer.finish()) << c.what;
            std::size_t i = 0;
            for (const auto& outcome : writer.take_outcomes()) {
                while (files[i].first != outcome.name) ++i;
                if (!outcome.entry) missing[i] = true;
                if (!outcome.data) told_failed[i] = true;
            }
        }
        std::map<std::string, std::uint64_t> sizes;
        for (const auto& e : testing_support::read_zip(dir / "f.zip")) sizes[e.name] = e.size;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto& name = files[i].first;
            EXPECT_EQ(missing[i], c.fates[i] == Missing) << c.what << ": " << name;
            EXPECT_EQ(told_failed[i], c.fates[i] == Emptied) << c.what << ": " << name;
            EXPECT_EQ(sizes.count(name), c.fates[i] == Missing ? 0u : 1u) << c.what << ": " << name;
            if (c.fates[i] != Missing) {
                EXPECT_EQ(sizes[name], c.fates[i] == Emptied ? 0u : files[i].second.size()) << c.what << ": " << name;
            }
        }
    }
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
}  // namespace diagnostic::zip
