#include "zip/zip_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "zip/block_pipeline.h"
#include "zip/deflate_block.h"
#include "zip/field_writer.h"

namespace diagnostic::zip {
namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMax16 = 0xFFFFu;
constexpr std::uint16_t kVersionMadeBy = 0x032E;  // Unix, ZIP format version 4.6
constexpr std::uint16_t kVersionClassic = 20;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kFlagUtf8Name = 1u << 11;
constexpr std::size_t kBlockSize = kDeflateBlockSize;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint64_t kZip64EndRecordRest = 44;  // the ZIP64 end record after its signature and this size field
constexpr std::uint16_t kZip64ExtraTag = 0x0001;
constexpr std::uint16_t kZip64OffsetSize = 8;      // the extra field's data: the offset alone
constexpr std::uint16_t kZip64ExtraSize = 4 + kZip64OffsetSize;  // tag, size, data
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint32_t kFileMode = 0100644;       // rw-r--r--, whatever the source's own
constexpr std::uint32_t kDirectoryMode = 040755;  // rwxr-xr-x
constexpr std::uint64_t kLocalCrcOffset = 14;  // CRC-32 and both sizes follow it in the local header
// The fixed parts of the records, before the name and extra field.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kEndRecordSize = 22;
// Small files go to the workers in batches, so that a hand-off costs little against the work it brings.
constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr std::size_t kBatchFiles = 64;
// Writing back to disk starts at every few MiB of archive written.
constexpr std::uint64_t kWritebackStep = 2 * 1024 * 1024;

bool has_high_byte(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}


/// Runs a step that allocates: memory that runs short fails it like a full
/// disk would, instead of ending the program.
template <typename Step>
sys::Result<void> guarded(Step step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return sys::Error::out_of_memory();
    } catch (const std::length_error&) {
        return sys::Error::out_of_memory();
    }
}

}  // namespace

sys::Error entry_too_large() {
    return sys::Error{"entry data beyond 4 GiB", 0, sys::ErrorKind::BeyondFormat};
}

ZipWriter::ZipWriter(std::unique_ptr<sys::WritableFile> file, std::uint64_t reserved)
    : file_(std::move(file)), reserved_(reserved) {}

ZipWriter::ZipWriter(sys::Fd fd) : ZipWriter(sys::writable_file(std::move(fd))) {}

ZipWriter::~ZipWriter() {
    pipeline_.reset();  // no worker outlives the archive
}

sys::Result<void> ZipWriter::write_at_end(const void* data, std::size_t size) {
    std::size_t written = 0;
    if (auto r = file_->write_at(end_, data, size, written); !r) {
        // Drop the torn write; should that fail, the writer is broken from here on.
        if (written > 0) (void)truncate_to(end_);
        return r;
    }
    end_ += size;
    // The disk takes the data while the rest is compressed, not all of it at the final sync.
    if (end_ >= written_back_ + kWritebackStep) {
        file_->start_writeback(written_back_, end_ - written_back_);
        written_back_ = end_;
    }
    return {};
}

sys::Result<void> ZipWriter::truncate_to(std::uint64_t size) {
    if (auto truncated = file_->truncate(size); !truncated) {
        broken_ = truncated.error();
        return truncated;
    }
    end_ = size;
    written_back_ = std::min(written_back_, size);
    return {};
}

sys::Result<void> ZipWriter::start(Entry entry, bool deflated) {
    write_queued();  // they come first
    if (broken_) return *broken_;
    if (finished_) return sys::Error{"the archive is already complete"};
    // An entry emptied on completion leaves the archive sound: go on.
    if (auto r = finish_entry(); !r && broken_) return r;
    if (!deflated) settle_closing();  // a directory has no blocks to overlap
    if (broken_) return *broken_;

    if (entry.name.size() > kMax16) return sys::Error{"entry name too long"};
    room_for_entries(1);  // nothing can fail once the header is out
    block_.clear();
    blocks_sent_ = 0;
    if (closing_) {
        // Where this entry starts is known once the closed file's data is
        // out; its blocks are compressed meanwhile.
        entries_.push_back(std::move(entry));
        header_waits_ = true;
        open_entry_ = true;
        return {};
    }
    place(entry, end_);
    // CRC-32 and sizes: written in place once the data is complete.
    const std::string header = local_header(entry, false);
    if (auto r = write_at_end(header.data(), header.size()); !r) return r;
    entries_.push_back(std::move(entry));
    open_entry_ = deflated;
    data_start_ = end_;
    return {};
}

void ZipWriter::write_waiting_header() {
    header_waits_ = false;
    Entry& entry = entries_.back();
    sys::Result<void> written = guarded([&]() -> sys::Result<void> {
        if (broken_) return *broken_;
        place(entry, end_);
        const std::string header = local_header(entry, false);
        return write_at_end(header.data(), header.size());
    });
    if (written) {
        data_start_ = end_;
        return;
    }
    // As when the header of an entry cannot be written at its start: no entry.
    headless_ = written.error();
    headless_name_ = std::move(entry.name);
    entries_.pop_back();
    if (pipeline_) pipeline_->cancel();  // only its blocks are in flight
    block_.clear();
    blocks_sent_ = 0;
}

void ZipWriter::put_entry_fields(FieldWriter& out, const Entry& entry, bool with_sizes) {
    out.u16(entry.version_needed);
    out.u16(entry.flags);
    out.u16(entry.method);
    out.u16(entry.time);
    out.u16(entry.date);
    out.u32(with_sizes ? entry.crc : 0);
    out.u32(with_sizes ? entry.compressed : 0);
    out.u32(with_sizes ? entry.uncompressed : 0);
    out.u16(entry.name.size());
}

ZipWriter::Entry ZipWriter::new_entry(const std::string& name, std::uint16_t method, const ZipDateTime& modified,
                                      std::uint32_t mode) {
    Entry entry;
    entry.name = name;
    entry.method = method;
    entry.time = modified.dos_time();
    entry.date = modified.dos_date();
    entry.external_attributes = mode << 16;
    return entry;
}

sys::Result<void> ZipWriter::start_file(const std::string& name, const ZipDateTime& modified) {
    return guarded([&] { return start(new_entry(name, kMethodDeflated, modified, kFileMode), true); });
}

sys::Result<void> ZipWriter::start_directory(const std::string& name, const ZipDateTime& modified) {
    return guarded([&] { return start(new_entry(name, kMethodStored, modified, kDirectoryMode), false); });
}

sys::Result<void> ZipWriter::write_compressed(Entry& entry, const unsigned char* data, std::size_t size) {
    if (entry.compressed + size > kMax32) return entry_too_large();
    if (auto r = write_at_end(data, size); !r) return r;
    entry.compressed += size;
    return {};
}

sys::Result<void> ZipWriter::write_oldest_block() {
    if (closing_) {
        // The closed file's own: its failure is its own, told as its outcome.
        write_closing_block();
        if (broken_) return *broken_;
        return {};
    }
    const auto done = pipeline_->take_oldest();
    if (!done.ok) return sys::Error{"deflate failed"};
    assert(done.pieces->size() == 1);  // a block is a job of one piece
    const CompressedPiece& block = done.pieces->front();
    Entry& entry = entries_.back();
    entry.crc = combine_crc32(entry.crc, block.crc, block.size);
    return write_compressed(entry, done.output->data(), done.output->size());
}

void ZipWriter::write_closing_block() {
    Closing& closing = *closing_;
    Entry& entry = entries_[closing.index];
    const auto done = pipeline_->take_oldest();
    --closing.blocks;
    sys::Result<void> written = sys::Error{"deflate failed"};
    if (done.ok && !broken_) {
        const CompressedPiece& block = done.pieces->front();
        entry.crc = combine_crc32(entry.crc, block.crc, block.size);
        written = write_compressed(entry, done.output->data(), done.output->size());
    } else if (broken_) {
        written = *broken_;
    }
    // The data ended exactly with a full block: a final block still ends the stream.
    if (written && closing.blocks == 0 && closing.ends_on_a_block)
        written = write_compressed(entry, kEmptyFinalBlock, sizeof kEmptyFinalBlock);
    if (!written)
        fail_closing(written.error());
    else if (closing.blocks == 0)
        end_closing({});
}

void ZipWriter::settle_closing() {
    while (closing_) write_closing_block();
}

void ZipWriter::fail_closing(const sys::Error& error) {
    Closing& closing = *closing_;
    for (; closing.blocks > 0; --closing.blocks) (void)pipeline_->take_oldest();
    Entry& entry = entries_[closing.index];
    entry.crc = 0;
    entry.compressed = entry.uncompressed = 0;
    // Empty, as a streamed entry whose data fails; a writer that cannot even
    // do that is broken.
    if (!broken_ && truncate_to(closing.data_start)) {
        if (auto r = write_compressed(entry, kEmptyFinalBlock, sizeof kEmptyFinalBlock); !r) broken_ = r.error();
    }
    end_closing(error);
}

void ZipWriter::end_closing(sys::Result<void> data) {
    Closing closing = std::move(*closing_);
    closing_.reset();
    const Entry& entry = entries_[closing.index];
    if (!broken_) {
        if (auto r = write_sizes(entry); !r) broken_ = r.error();
    }
    Outcome outcome;
    outcome.name = entry.name;
    outcome.source = std::move(closing.source);
    outcome.data = broken_ && data ? sys::Result<void>(*broken_) : std::move(data);
    outcome.bytes = entry.uncompressed;
    outcomes_.push_back(std::move(outcome));  // room was made when it was closed
    if (header_waits_) write_waiting_header();
}

BlockPipeline& ZipWriter::pipeline() {
    if (!pipeline_) pipeline_ = std::make_unique<BlockPipeline>(deflate_workers());
    return *pipeline_;
}

sys::Result<void> ZipWriter::send_block(bool final) {
    // A full ring: the oldest block goes to the file before a new one comes in.
    if (pipeline().in_flight() == pipeline_->capacity()) {
        if (auto r = write_oldest_block(); !r) return r;
    }
    if (headless_) {
        block_.clear();  // its data has no entry to go to
        return {};
    }
    block_sizes_.assign(1, block_.size());
    pipeline_->submit(block_, block_sizes_, final);  // block_ comes back empty; write() gives it room again
    ++blocks_sent_;
    return {};
}

sys::Result<void> ZipWriter::write(const char* data, std::size_t size) {
    if (broken_) return *broken_;
    if (!open_entry_) return sys::Error{"no file entry to write to"};
    sys::Result<void> appended = guarded([&] { return append(data, size); });
    // The entry goes back to empty; a failure to roll back marks the writer broken.
    if (!appended) (void)discard_data();
    return appended;
}

sys::Result<void> ZipWriter::append(const char* data, std::size_t size) {
    if (headless_) return {};  // told when it is completed
    Entry& entry = entries_.back();
    if (entry.uncompressed + size > kMax32) return entry_too_large();
    entry.uncompressed += size;
    while (size > 0) {
        if (block_.capacity() < kBlockSize) block_.reserve(kBlockSize);
        const std::size_t take = std::min(size, kBlockSize - block_.size());
        const std::size_t at = block_.size();
        block_.resize(at + take);  // uninitialised: a plain copy fills it
        std::memcpy(block_.data() + at, data, take);
        data += take;
        size -= take;
        if (block_.size() < kBlockSize) break;
        if (auto r = send_block(false); !r) return r;
        if (headless_) return {};
    }
    return {};
}

sys::Result<void> ZipWriter::complete_data() {
    Entry& entry = entries_.back();
    if (blocks_sent_ == 0) {
        // Less than a block: no hand-off, the caller's thread compresses it.
        // No data needs no compressor, so an emptied entry always completes.
        if (block_.empty()) {
            entry.crc = 0;
            return write_compressed(entry, kEmptyFinalBlock, sizeof kEmptyFinalBlock);
        }
        const auto* data = block_.data();
        entry.crc = block_crc32(data, block_.size());
        if (!pipeline().compress_here(data, block_.size(), true, inline_output_)) return sys::Error{"deflate failed"};
        return write_compressed(entry, inline_output_.data(), inline_output_.size());
    }
    const bool ends_on_a_block = block_.empty();
    if (!ends_on_a_block) {
        if (auto r = send_block(true); !r) return r;
    }
    while (pipeline_->in_flight() > 0) {
        if (auto r = write_oldest_block(); !r) return r;
    }
    // The data ended exactly with a full block: a final block still ends the stream.
    if (ends_on_a_block) return write_compressed(entry, kEmptyFinalBlock, sizeof kEmptyFinalBlock);
    return {};
}

sys::Result<void> ZipWriter::discard_data() {
    if (!open_entry_) return {};
    settle_closing();  // its blocks are not to be dropped with these
    if (headless_) {
        block_.clear();
        return {};
    }
    if (broken_) return *broken_;
    if (pipeline_) pipeline_->cancel();
    block_.clear();
    blocks_sent_ = 0;
    if (auto r = truncate_to(data_start_); !r) return r;
    Entry& entry = entries_.back();
    entry.crc = 0;
    entry.compressed = entry.uncompressed = 0;
    return {};
}

sys::Result<void> ZipWriter::finish_entry() {
    if (broken_) return *broken_;
    if (!open_entry_) return {};
    settle_closing();  // the data before this entry's
    if (headless_) {
        open_entry_ = false;
        block_.clear();
        const sys::Error lost = *headless_;
        headless_.reset();
        return lost;
    }
    if (broken_) return *broken_;
    return seal(guarded([&] { return complete_data(); }));
}

sys::Result<void> ZipWriter::close_file(const std::string& source) {
    if (broken_) return *broken_;
    if (!open_entry_) return sys::Error{"no file entry to complete"};
    // Room for its outcome first (and for that of the file closed before),
    // and its source: once closed, nothing may fail.
    Closing closing;
    if (auto r = guarded([&]() -> sys::Result<void> {
            room_for_outcomes(closing_ ? 2 : 1);
            closing.source = source;
            return {};
        });
        !r) {
        // Memory ran short: no overlap, and the entry goes empty, as a failed write leaves it.
        (void)discard_data();
        if (auto finished = finish_entry(); !finished) return finished;
        return r;
    }
    if (headless_ || blocks_sent_ == 0) {
        // Nothing in flight to overlap: complete it now, and tell it as the others.
        if (headless_) {
            settle_closing();
            Outcome outcome;
            outcome.name = std::move(headless_name_);
            outcome.source = std::move(closing.source);
            outcome.entry = *headless_;
            headless_.reset();
            open_entry_ = false;
            block_.clear();
            outcomes_.push_back(std::move(outcome));
            return {};
        }
        if (auto r = finish_entry(); !r) return r;
        Outcome outcome;
        outcome.name = entries_.back().name;
        outcome.source = std::move(closing.source);
        outcome.bytes = entries_.back().uncompressed;
        outcomes_.push_back(std::move(outcome));
        return {};
    }
    closing.ends_on_a_block = block_.empty();
    if (!closing.ends_on_a_block) {
        if (auto r = guarded([&] { return send_block(true); }); !r) {
            settle_closing();
            if (headless_) return close_file(source);
            return seal(r);
        }
    }
    // The file closed before this one is complete first: one at a time.
    settle_closing();
    if (broken_) return *broken_;
    if (headless_) return close_file(source);  // its blocks are gone: nothing to wait for
    closing.index = entries_.size() - 1;
    closing.blocks = pipeline_->in_flight();
    assert(closing.blocks > 0);  // its last block at least
    closing.data_start = data_start_;
    closing_ = std::move(closing);
    open_entry_ = false;
    block_.clear();
    return {};
}

sys::Result<void> ZipWriter::write_sizes(const Entry& entry) {
    char sizes[12];
    const std::uint32_t fields[3] = {entry.crc, static_cast<std::uint32_t>(entry.compressed),
                                     static_cast<std::uint32_t>(entry.uncompressed)};
    for (int i = 0; i < 12; ++i) sizes[i] = static_cast<char>((fields[i / 4] >> (8 * (i % 4))) & 0xFF);
    std::size_t written = 0;
    return file_->write_at(entry.offset + kLocalCrcOffset, sizes, sizeof sizes, written);
}

sys::Result<void> ZipWriter::seal(sys::Result<void> completed) {
    Entry& entry = entries_.back();
    if (!completed) {
        // Keep the archive sound: the entry stays, empty.
        if (auto r = discard_data(); !r) return r;
        if (auto r = guarded([&] { return complete_data(); }); !r) {
            broken_ = r.error();
            return r;
        }
    }
    if (auto r = write_sizes(entry); !r) {
        broken_ = r.error();
        return r;
    }
    open_entry_ = false;
    block_.clear();
    return completed;
}

sys::Result<void> ZipWriter::write_central_directory() {
    const std::uint64_t directory_start = end_;
    // Sized first and filled by plain stores: tens of thousands of entries
    // make a directory of megabytes.
    std::uint64_t size = 0;
    for (const Entry& e : entries_)
        size += kCentralHeaderSize + e.name.size() + (e.offset >= kMax32 ? kZip64ExtraSize : 0);
    const std::uint64_t count = entries_.size();
    const bool zip64_end = count >= kMax16 || size >= kMax32 || directory_start >= kMax32;
    Bytes directory(size + (zip64_end ? kZip64EndRecordSize + kZip64LocatorSize : 0) + kEndRecordSize);
    FieldWriter out(directory.data());
    for (const Entry& e : entries_) {
        const bool zip64_offset = e.offset >= kMax32;
        out.u32(kCentralHeaderSignature);
        out.u16(kVersionMadeBy);
        put_entry_fields(out, e, true);
        out.u16(zip64_offset ? kZip64ExtraSize : 0);
        out.u16(0);  // comment
        out.u16(0);  // disk number
        out.u16(0);  // internal attributes
        out.u32(e.external_attributes);
        out.u32(zip64_offset ? kMax32 : e.offset);
        out.bytes(e.name);
        if (zip64_offset) {  // ZIP64 extra field holding only the offset
            out.u16(kZip64ExtraTag);
            out.u16(kZip64OffsetSize);
            out.u64(e.offset);
        }
    }
    if (zip64_end) {
        const std::uint64_t zip64_end_offset = directory_start + size;
        out.u32(kZip64EndSignature);
        out.u64(kZip64EndRecordRest);
        out.u16(kVersionMadeBy);
        out.u16(kVersionZip64);
        out.u32(0);
        out.u32(0);
        out.u64(count);
        out.u64(count);
        out.u64(size);
        out.u64(directory_start);
        out.u32(kZip64LocatorSignature);
        out.u32(0);
        out.u64(zip64_end_offset);
        out.u32(1);
    }
    out.u32(kEndSignature);
    out.u16(0);
    out.u16(0);
    out.u16(std::min(count, kMax16));
    out.u16(std::min(count, kMax16));
    out.u32(std::min(size, kMax32));
    out.u32(std::min(directory_start, kMax32));
    out.u16(0);  // no archive comment
    assert(out.end() == directory.data() + directory.size());
    return write_at_end(directory.data(), directory.size());
}

sys::Result<void> ZipWriter::queue_file(const std::string& name, const std::string& source,
                                        const ZipDateTime& modified, const unsigned char* data, std::size_t size) {
    return guarded([&]() -> sys::Result<void> {
        if (broken_) return *broken_;
        if (finished_) return sys::Error{"the archive is already complete"};
        if (size >= kBlockSize) return sys::Error{"only data of less than a block can be queued"};
        if (name.size() > kMax16) return sys::Error{"entry name too long"};
        if (auto r = finish_entry(); !r && broken_) return r;
        settle_closing();
        if (broken_) return *broken_;
        // Jobs in flight now all hold queued files: the entries before them are complete.
        (void)pipeline();
        if (!batch_sizes_.empty() && batch_.size() + size > kBlockSize) submit_batch();
        Queued item;
        item.entry = new_entry(name, kMethodDeflated, modified, kFileMode);
        item.source = source;
        // Room first: once the file is in the queue, nothing may fail.
        if (batch_.capacity() < kBlockSize) batch_.reserve(kBlockSize);
        batch_sizes_.reserve(kBatchFiles);
        room_for_outcomes(queued_.size() + 1);
        queued_.push_back(std::move(item));
        const std::size_t at = batch_.size();
        batch_.resize(at + size);
        if (size > 0) std::memcpy(batch_.data() + at, data, size);
        batch_sizes_.push_back(size);
        if (batch_.size() >= kBatchBytes || batch_sizes_.size() >= kBatchFiles) submit_batch();
        return {};
    });
}

void ZipWriter::submit_batch() {
    if (batch_sizes_.empty()) return;
    // A full ring: the oldest files go to the file before new ones come in.
    while (pipeline_->in_flight() == pipeline_->capacity()) write_oldest_batch();
    pipeline_->submit(batch_, batch_sizes_, /*final=*/true);  // each file a complete stream
}

void ZipWriter::write_queued() {
    while (!queued_.empty()) write_oldest_batch();
}

void ZipWriter::settle() {
    write_queued();
    settle_closing();
}

void ZipWriter::write_oldest_batch() {
    if (pipeline_->in_flight() == 0) submit_batch();  // the oldest files are still being gathered
    const auto done = pipeline_->take_oldest();
    // Once the entry before them is complete, every job in flight holds queued files, in their order.
    const std::size_t count = done.submitted;
    assert(count <= queued_.size());
    if (!broken_ && done.ok && guarded([&] { return write_batch(*done.pieces, done.output->data()); })) {
        for (std::size_t i = 0; i < count; ++i) {
            Outcome outcome;
            outcome.name = std::move(queued_.front().entry.name);
            outcome.source = std::move(queued_.front().source);
            outcome.bytes = (*done.pieces)[i].size;
            outcomes_.push_back(std::move(outcome));  // room was made when it was queued
            queued_.pop_front();
        }
        return;
    }
    // One by one, so that each file fails on its own, as a streamed one would.
    const unsigned char* output = done.output->data();
    for (std::size_t i = 0; i < count; ++i) {
        const CompressedPiece* file = i < done.pieces->size() ? &(*done.pieces)[i] : nullptr;
        write_queued_alone(file, output);
        if (file) output += file->compressed;
    }
}

std::vector<ZipWriter::Outcome> ZipWriter::take_outcomes() {
    // Moved out, not swapped: the room made for the files in flight stays.
    std::vector<Outcome> taken;
    try {
        taken.reserve(outcomes_.size());
    } catch (const std::exception&) {
        return taken;  // memory ran short: they stay, for the next call
    }
    for (auto& outcome : outcomes_) taken.push_back(std::move(outcome));
    outcomes_.clear();
    return taken;
}

sys::Result<void> ZipWriter::write_batch(const std::vector<CompressedPiece>& files, const unsigned char* output) {
    // Every header and all the data in one write: a full disk leaves nothing of it.
    std::vector<Entry> staged;
    staged.reserve(files.size());
    batch_output_.clear();
    for (std::size_t i = 0; i < files.size(); ++i) {
        Entry entry = queued_[i].entry;
        entry.crc = files[i].crc;
        entry.uncompressed = files[i].size;
        entry.compressed = files[i].compressed;
        place(entry, end_ + batch_output_.size());
        const std::size_t at = batch_output_.size();
        const std::size_t header_size = kLocalHeaderSize + entry.name.size();
        batch_output_.resize(at + header_size + entry.compressed);
        put_local_header(batch_output_.data() + at, entry, true);
        std::memcpy(batch_output_.data() + at + header_size, output, entry.compressed);
        output += entry.compressed;
        staged.push_back(std::move(entry));
    }
    room_for_entries(staged.size());
    if (auto r = write_at_end(batch_output_.data(), batch_output_.size()); !r) return r;
    for (auto& entry : staged) entries_.push_back(std::move(entry));
    return {};
}

void ZipWriter::write_queued_alone(const CompressedPiece* file, const unsigned char* output) {
    Queued item = std::move(queued_.front());
    queued_.pop_front();
    Outcome settled;
    settled.name = item.entry.name;
    settled.source = std::move(item.source);
    if (file && file->ok) {
        Entry entry = item.entry;
        entry.crc = file->crc;
        entry.uncompressed = file->size;
        entry.compressed = file->compressed;
        settled.data = guarded([&] { return write_whole_entry(entry, output, file->compressed); });
        if (settled.data) settled.bytes = file->size;
    } else {
        settled.data = sys::Error{"deflate failed"};
    }
    if (!settled.data) {
        // Data that could not be written leaves an empty entry; a writer
        // that is broken, or a disk too full for even that, leaves none.
        Entry entry = item.entry;
        entry.compressed = sizeof kEmptyFinalBlock;
        if (auto r = guarded([&] { return write_whole_entry(entry, kEmptyFinalBlock, sizeof kEmptyFinalBlock); }); !r)
            settled.entry = r.error();
    }
    outcomes_.push_back(std::move(settled));  // room was made when it was queued
}

void ZipWriter::place(Entry& entry, std::uint64_t offset) {
    entry.offset = offset;
    entry.version_needed = offset >= kMax32 ? kVersionZip64 : kVersionClassic;
    entry.flags = has_high_byte(entry.name) ? kFlagUtf8Name : 0;
}

void ZipWriter::room_for_outcomes(std::size_t more) {
    // Doubling too: each queued file moving every earlier outcome made many small logs cost N squared.
    if (outcomes_.size() + more > outcomes_.capacity())
        outcomes_.reserve(std::max({outcomes_.size() + more, 2 * outcomes_.capacity(), std::size_t{64}}));
}

void ZipWriter::room_for_entries(std::size_t more) {
    // Doubling, not one at a time: 20,000 entries must not cost 20,000 copies of the list.
    if (entries_.size() + more > entries_.capacity())
        entries_.reserve(std::max({entries_.size() + more, 2 * entries_.capacity(), std::size_t{64}}));
}

void ZipWriter::put_local_header(unsigned char* at, const Entry& entry, bool with_sizes) {
    FieldWriter out(at);
    out.u32(kLocalHeaderSignature);
    put_entry_fields(out, entry, with_sizes);
    out.u16(0);  // no extra field
    out.bytes(entry.name);
}

std::string ZipWriter::local_header(const Entry& entry, bool with_sizes) {
    std::string header(kLocalHeaderSize + entry.name.size(), '\0');
    put_local_header(reinterpret_cast<unsigned char*>(header.data()), entry, with_sizes);
    return header;
}

sys::Result<void> ZipWriter::write_whole_entry(Entry entry, const unsigned char* data, std::size_t size) {
    if (broken_) return *broken_;
    place(entry, end_);
    const std::string header = local_header(entry, true);
    room_for_entries(1);
    if (auto r = write_at_end(header.data(), header.size()); !r) return r;
    if (auto r = write_at_end(data, size); !r) {
        (void)truncate_to(entry.offset);  // should that fail, the writer is broken from here on
        return r;
    }
    entries_.push_back(std::move(entry));
    return {};
}

sys::Result<void> ZipWriter::finish() {
    settle();  // their entries come before the central directory
    if (broken_) return *broken_;
    if (finished_) return {};
    if (auto r = finish_entry(); !r && broken_) return r;
    pipeline_.reset();  // the workers are done with: join them before the file is closed
    const std::uint64_t entries_end = end_;
    if (auto r = guarded([&] { return write_central_directory(); }); !r) {
        // The file is as before, and another attempt may succeed, unless
        // the torn directory cannot be cut off (the writer is then broken).
        if (end_ != entries_end) (void)truncate_to(entries_end);
        return r;
    }
    // Drop what was claimed ahead beyond the end (PendingFile claims a first
    // block with fallocate, so that a full disk shows at creation), should a
    // small archive not fill it: a truncate that changes nothing still
    // flushes the page cache's last page. Then make the archive durable
    // before anyone renames it into place. A failed fsync may have
    // lost data that a second fsync would not report, so it is final.
    if (end_ < reserved_) (void)file_->truncate(end_);
    if (auto synced = file_->sync(); !synced) {
        broken_ = synced.error();
        return synced;
    }
    finished_ = true;
    if (auto closed = file_->close(); !closed) {
        broken_ = closed.error();
        return closed;
    }
    return {};
}

}  // namespace diagnostic::zip
