#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostic/report/zip/deflate_block.h"
#include "diagnostic/report/zip/zip_time.h"
#include "sys/fd.h"
#include "sys/result.h"
#include "sys/writable_file.h"

namespace diagnostic::zip {

// The pipeline stays out of the writer's includers: no <thread> for them.
class BlockPipeline;

/// Writes a ZIP archive to a seekable file: Unix entries with no extra
/// fields, no data descriptors and no comments. File data is deflated in
/// blocks of 1 MiB by libdeflate, on worker threads that the writer starts
/// and joins (a file of less than a block is compressed on the caller's
/// thread), and written in order as one deflate stream per entry; the CRC
/// and sizes are written into each local header in place once the entry is
/// complete. ZIP64 appears only where the classic
/// limits are passed: an entry starting past 4 GiB, or an archive with too
/// many entries or a too large central directory. No entry holds more than
/// 4 GiB - 1 bytes.
///
/// A failed operation leaves the archive as it was before it, so the
/// archive stays valid and complete with every other entry. Memory that
/// runs short, or worker threads that cannot start, fail an operation (or
/// slow it) like any other failure; nothing is thrown.
class ZipWriter {
public:
    /// Takes over an open, empty file.
    explicit ZipWriter(std::unique_ptr<sys::WritableFile> file);
    /// Takes over an open, empty file by its descriptor.
    explicit ZipWriter(sys::Fd fd);
    /// Closes the file, complete or not.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    /// Completes the current entry and starts a deflated file entry.
    sys::Result<void> start_file(const std::string& name, const ZipDateTime& modified, std::uint32_t mode,
                                       int level);
    /// Completes the current entry and adds a stored directory entry with no data.
    sys::Result<void> start_directory(const std::string& name, const ZipDateTime& modified,
                                            std::uint32_t mode);
    /// Appends data to the current file entry. On failure the entry is rolled back to empty.
    sys::Result<void> write(const char* data, std::size_t size);
    /// Rolls the current file entry back to its empty state.
    sys::Result<void> discard_data();
    /// Completes the current entry: ends its deflate stream and writes its CRC
    /// and sizes into its local header. Should that fail, the entry is left empty.
    sys::Result<void> finish_entry();
    /// Completes the current entry, writes the central directory, flushes
    /// the file to disk and closes it. After a failure the file is as it was
    /// before the call, so calling again is a real second attempt, unless
    /// the failure was final (the file could not be restored or flushed).
    sys::Result<void> finish();

private:
    struct Entry {
        std::string name;
        std::uint16_t version_needed = 0, flags = 0, method = 0, time = 0, date = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0, uncompressed = 0;
        std::uint64_t offset = 0;
        std::uint32_t external_attributes = 0;
    };

    /// The fields local and central headers share, from the version needed
    /// to the name's length; the CRC-32 and sizes as zeros without `with_sizes`.
    static void put_entry_fields(std::string& out, const Entry& entry, bool with_sizes);
    static Entry new_entry(const std::string& name, std::uint16_t method, const ZipDateTime& modified,
                           std::uint32_t mode);
    sys::Result<void> start(Entry entry, bool deflated, int level);
    sys::Result<void> append(const char* data, std::size_t size);
    sys::Result<void> send_block(bool final);
    sys::Result<void> write_oldest_block();
    sys::Result<void> write_compressed(const unsigned char* data, std::size_t size);
    sys::Result<void> complete_data();
    sys::Result<void> write_at_end(const void* data, std::size_t size);
    sys::Result<void> truncate_to(std::uint64_t size);
    sys::Result<void> write_central_directory();

    std::unique_ptr<sys::WritableFile> file_;
    std::uint64_t end_ = 0;  // bytes of the archive so far
    std::vector<Entry> entries_;
    bool open_entry_ = false;  // the last entry of entries_ takes data
    int level_ = 6;
    Bytes block_;    // the entry's data not yet handed to the pipeline
    std::uint64_t blocks_sent_ = 0;       // of the current entry
    std::unique_ptr<BlockPipeline> pipeline_;
    std::unique_ptr<BlockCompressor> inline_compressor_;  // for entries of less than a block
    int inline_level_ = -1;
    Bytes inline_output_;
    std::uint64_t data_start_ = 0;
    std::optional<sys::Error> broken_;  // set when the file could not be restored
    bool finished_ = false;
};

}  // namespace diagnostic::zip
