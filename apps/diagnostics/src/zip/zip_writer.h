#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sys/fd.h"
#include "sys/result.h"
#include "sys/writable_file.h"
#include "zip/deflate_block.h"
#include "zip/zip_time.h"

namespace diagnostic::zip {

// The pipeline stays out of the writer's includers: no <thread> for them.
class BlockPipeline;
class FieldWriter;

/// The failure of a write that would take an entry beyond 4 GiB - 1 bytes.
sys::Error entry_too_large();

/// Writes a ZIP archive to a seekable file: Unix entries with no extra
/// fields, no data descriptors and no comments. File data is deflated in
/// blocks of 1 MiB by libdeflate, on worker threads that the writer starts
/// and joins (data of less than a block written entry by entry is
/// compressed on the caller's thread), and written in order as one deflate
/// stream per entry; the CRC and sizes are written into each local header
/// in place once the entry is complete. A whole file of less than a block
/// may instead be queued: a worker compresses it while the caller reads the
/// next ones, and its entry is written, in the order queued, before
/// anything that follows it. ZIP64 appears only where the classic limits
/// are passed: an entry starting past 4 GiB, or an archive with too
/// many entries or a too large central directory. No entry holds more than
/// 4 GiB - 1 bytes.
///
/// A failed operation leaves the archive as it was before it, so the
/// archive stays valid and complete with every other entry. Memory that
/// runs short, or worker threads that cannot start, fail an operation (or
/// slow it) like any other failure; nothing is thrown.
class ZipWriter {
public:
    /// Takes over an open, empty file. `reserved`: the bytes from its start
    /// that were claimed ahead (fallocate, keeping the size), dropped at the
    /// end should the archive come out shorter.
    explicit ZipWriter(std::unique_ptr<sys::WritableFile> file, std::uint64_t reserved = 0);
    /// Takes over an open, empty file by its descriptor.
    explicit ZipWriter(sys::Fd fd);
    /// Closes the file, complete or not.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    /// Completes the current entry and starts a file entry (mode 0100644,
    /// deflated at level 6).
    sys::Result<void> start_file(const std::string& name, const ZipDateTime& modified);
    /// Completes the current entry and adds a stored directory entry with no
    /// data (mode 040755).
    sys::Result<void> start_directory(const std::string& name, const ZipDateTime& modified);
    /// Appends data to the current file entry. On failure the entry is rolled back to empty.
    sys::Result<void> write(const char* data, std::size_t size);
    /// Rolls the current file entry back to its empty state.
    sys::Result<void> discard_data();
    /// Completes the current entry: ends its deflate stream and writes its CRC
    /// and sizes into its local header. Should that fail, the entry is left empty.
    sys::Result<void> finish_entry();
    /// Completes the current file entry like `finish_entry`, except that
    /// blocks of it still being compressed need not be waited for: the next
    /// file entry may start, and its blocks be compressed, meanwhile (its
    /// header follows once this one's data is out). A failure here is told
    /// now, and leaves the entry empty; otherwise `take_outcomes` tells,
    /// with `source`, how it went, before it tells of anything after it.
    sys::Result<void> close_file(const std::string& source);
    /// Completes the current entry, writes the central directory, flushes
    /// the file to disk and closes it. After a failure the file is as it was
    /// before the call, so calling again is a real second attempt, unless
    /// the failure was final (the file could not be restored or flushed).
    sys::Result<void> finish();

    /// What became of a file given whole to `queue_file`, or completed by
    /// `close_file`, once written.
    struct Outcome {
        std::string name;    // the entry's
        std::string source;  // what the caller named when it queued or closed the file
        sys::Result<void> entry;  // failed: the file has no entry, as when `start_file` fails
        sys::Result<void> data;   // failed: its entry is there but empty, as when `write` fails
        std::uint64_t bytes = 0;  // the data its entry holds
    };
    /// Completes the current entry and queues a file entry holding `size`
    /// bytes of `data` (less than a block), copied. Workers compress queued
    /// files in batches; each entry is written later, in order: before the
    /// next entry starts, the archive is finished, or room is needed;
    /// `take_outcomes` then tells, with the entry's name and `source`, how
    /// that went. A failure here means no entry.
    sys::Result<void> queue_file(const std::string& name, const std::string& source, const ZipDateTime& modified,
                                 const unsigned char* data, std::size_t size);
    /// Writes the entry of every queued file now.
    void write_queued();
    /// Writes every queued file and completes a closed file now, so that
    /// `take_outcomes` then tells of every file given so far.
    void settle();
    /// What became of the queued and closed files written since the last
    /// call, in the order they were given; they are forgotten here.
    std::vector<Outcome> take_outcomes();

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
    static void put_entry_fields(FieldWriter& out, const Entry& entry, bool with_sizes);
    static Entry new_entry(const std::string& name, std::uint16_t method, const ZipDateTime& modified,
                           std::uint32_t mode);
    sys::Result<void> start(Entry entry, bool deflated);
    sys::Result<void> append(const char* data, std::size_t size);
    sys::Result<void> send_block(bool final);
    sys::Result<void> write_oldest_block();
    sys::Result<void> write_compressed(Entry& entry, const unsigned char* data, std::size_t size);
    /// Writes the oldest block of the closed file; its last one completes it.
    void write_closing_block();
    /// Waits for the closed file's blocks and writes them: it is complete.
    void settle_closing();
    /// The closed file's data failed: once its blocks in flight are waited
    /// for, it is rolled back to empty.
    void fail_closing(const sys::Error& error);
    /// Writes the closed file's CRC and sizes, tells how it went, and writes
    /// the header of the entry that waited for it.
    void end_closing(sys::Result<void> data);
    /// Writes the open entry's local header at the end, where it waited for
    /// the data before it; should that fail, the entry is no more.
    void write_waiting_header();
    /// Ends the open entry's data and writes its CRC and sizes; a failure
    /// (`completed`) leaves the entry empty.
    sys::Result<void> seal(sys::Result<void> completed);
    /// Writes an entry's CRC-32 and sizes into its local header, in place.
    sys::Result<void> write_sizes(const Entry& entry);
    sys::Result<void> complete_data();
    sys::Result<void> write_at_end(const void* data, std::size_t size);
    sys::Result<void> truncate_to(std::uint64_t size);
    sys::Result<void> write_central_directory();
    /// The pipeline, made on first use.
    BlockPipeline& pipeline();
    /// Hands the files gathered so far to the workers.
    void submit_batch();
    /// Writes the entries of the oldest batch of queued files and records how each went.
    void write_oldest_batch();
    /// The entries of the oldest queued files, all compressed, in one write.
    sys::Result<void> write_batch(const std::vector<CompressedPiece>& files, const unsigned char* output);
    /// The entry of the oldest queued file on its own, its data (when compressed) at `output`.
    void write_queued_alone(const CompressedPiece* file, const unsigned char* output);
    /// Writes a whole entry, its header with the CRC and sizes, then `size` bytes of data.
    sys::Result<void> write_whole_entry(Entry entry, const unsigned char* data, std::size_t size);
    /// Sets where an entry starts, and what that asks of a reader.
    static void place(Entry& entry, std::uint64_t offset);
    /// A local header; the CRC-32 and sizes as zeros without `with_sizes`.
    static std::string local_header(const Entry& entry, bool with_sizes);
    /// Stores a local header at `at`, which has room for its fixed part and the name.
    static void put_local_header(unsigned char* at, const Entry& entry, bool with_sizes);
    /// Makes room in the entry list for `more` entries, so that adding them cannot fail.
    void room_for_entries(std::size_t more);
    /// Makes room in the outcome list for `more` outcomes, so that settling them cannot fail.
    void room_for_outcomes(std::size_t more);

    struct Queued {
        Entry entry;
        std::string source;
    };

    std::unique_ptr<sys::WritableFile> file_;
    std::uint64_t end_ = 0;  // bytes of the archive so far
    std::uint64_t written_back_ = 0;  // where the writing back to disk was last started
    std::uint64_t reserved_ = 0;      // claimed ahead from the file's start
    std::vector<Entry> entries_;
    bool open_entry_ = false;  // the last entry of entries_ takes data
    Bytes block_;    // the entry's data not yet handed to the pipeline
    std::vector<std::size_t> block_sizes_;  // the one piece of a block job
    std::uint64_t blocks_sent_ = 0;       // of the current entry
    std::unique_ptr<BlockPipeline> pipeline_;
    Bytes inline_output_;  // an entry of less than a block, compressed at once
    std::uint64_t data_start_ = 0;
    std::deque<Queued> queued_;  // in order: those in flight, then those in batch_
    Bytes batch_;                // queued files not yet handed to the workers
    std::vector<std::size_t> batch_sizes_;
    Bytes batch_output_;
    std::vector<Outcome> outcomes_;
    /// A file entry given to `close_file` whose last blocks are still in flight.
    struct Closing {
        std::size_t index = 0;        // in entries_
        std::size_t blocks = 0;       // in flight: the oldest ones
        bool ends_on_a_block = false;  // its stream ends with an empty final block
        std::uint64_t data_start = 0;
        std::string source;
    };
    std::optional<Closing> closing_;
    bool header_waits_ = false;           // the open entry's header follows the closed file's data
    std::optional<sys::Error> headless_;  // the open entry's header could not be written: no entry
    std::string headless_name_;
    std::optional<sys::Error> broken_;  // set when the file could not be restored
    bool finished_ = false;
};

}  // namespace diagnostic::zip
