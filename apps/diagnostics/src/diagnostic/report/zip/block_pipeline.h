#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "diagnostic/report/zip/deflate_block.h"

namespace diagnostic::zip {

/// Deflates the blocks of an entry on worker threads while the caller goes
/// on reading, and hands them back in the order they were given. At most
/// `capacity()` blocks are in flight, so memory stays bounded whatever the
/// size of the data. Workers are started with the first block and joined
/// when the pipeline is released; they touch nothing but their block.
class BlockPipeline {
public:
    /// `workers` threads, each with a compressor at `level`.
    BlockPipeline(int level, unsigned workers);
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    int level() const { return level_; }
    std::size_t capacity() const { return slots_.size(); }
    std::size_t in_flight() const { return count_; }

    /// Queues a block for compression. Its data is swapped with an unused
    /// buffer, which `data` holds afterwards, emptied. Only while not full.
    /// The first call starts the workers; as many as can be started serve,
    /// and with none the block is compressed here, at once. Never throws.
    void submit(Bytes& data, bool final) noexcept;
    /// Queues whole files, one after another in `data`, of the sizes in
    /// `sizes`: each is compressed on its own into a complete stream, so
    /// one hand-off serves many small files. Both are swapped for unused
    /// buffers, emptied. Otherwise as `submit`.
    void submit_files(Bytes& data, std::vector<std::size_t>& sizes) noexcept;

    /// The oldest block, once compressed. Only while something is in flight.
    struct Done {
        bool ok = false;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;                     // uncompressed
        const Bytes* output = nullptr;  // valid until the next call
        std::size_t file_count = 0;                  // for files: as many as were submitted
        const std::vector<CompressedFile>* files = nullptr;    // for files: those compressed (all, unless !ok)
    };
    Done take_oldest();

    /// Drops every block in flight, waiting for the workers to let go of them.
    void cancel();

private:
    enum class State { Free, Queued, Running, Done };
    struct Slot {
        State state = State::Free;
        bool final = false;
        bool ok = false;
        std::uint32_t crc = 0;
        Bytes input, output;
        bool files = false;  // input holds whole files of `sizes`
        std::vector<std::size_t> sizes;
        std::vector<CompressedFile> compressed_files;
        Bytes scratch;
    };

    void start_workers();
    /// Puts the slot's input in a free slot and has it compressed.
    void enqueue(Bytes& data, std::vector<std::size_t>* sizes, bool final) noexcept;
    /// Compresses the whole files of a slot one by one.
    static void compress_files(Slot& slot, BlockCompressor& compressor);
    void work(BlockCompressor& compressor) noexcept;
    /// Compresses a block; a failure of any kind marks it failed.
    static void compress(Slot& slot, BlockCompressor* compressor) noexcept;
    /// The caller's own compressor when no worker could start; null when it cannot be had.
    BlockCompressor* inline_compressor();
    /// The block the caller took last is done with: its slot may be filled again. Under the lock.
    void free_last_taken();

    int level_;
    unsigned workers_;
    std::vector<Slot> slots_;
    std::size_t oldest_ = 0, count_ = 0;  // the ring of blocks in flight
    std::size_t next_queued_ = 0;         // the next block for a worker
    std::size_t queued_ = 0;
    std::size_t last_taken_ = SIZE_MAX;   // freed on the next take
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable work_ready_, block_done_;
    bool started_ = false;
    std::vector<std::unique_ptr<BlockCompressor>> compressors_;  // one per worker, made before it starts
    std::unique_ptr<BlockCompressor> inline_;
    std::vector<std::thread> threads_;
};

/// How many workers to use: the CPUs this process may run on, capped so
/// that memory stays small.
unsigned deflate_workers();

}  // namespace diagnostic::zip
