#pragma once
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zip/deflate_block.h"

namespace diagnostic::zip {

/// Deflates jobs on worker threads while the caller goes on reading, and
/// hands them back in the order they were given. A job is pieces of data,
/// one after another, each compressed on its own: one block of an entry,
/// or many small files whole, so one hand-off serves them all. At most
/// `capacity()` jobs are in flight, so memory stays bounded whatever the
/// size of the data. Workers are started with the first job and joined
/// when the pipeline is released; they touch nothing but their job.
class BlockPipeline {
public:
    /// `workers` threads, each with a compressor of its own.
    explicit BlockPipeline(unsigned workers);
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    /// How many jobs may be in flight at once: the workers and a few spare.
    std::size_t capacity() const { return slots_.size(); }
    /// How many jobs are in flight now. Read and written by the caller's
    /// thread alone: workers never change it.
    std::size_t in_flight() const { return count_; }

    /// Queues a job: the pieces of `sizes`, one after another in `data`,
    /// each compressed on its own, ending its stream when `final` (else
    /// joinable to what follows). Both are swapped for unused buffers,
    /// which they hold afterwards, emptied. Only while not full. The first
    /// call starts the workers; as many as can be started serve, and with
    /// none the job is compressed here, at once. Never throws.
    void submit(Bytes& data, std::vector<std::size_t>& sizes, bool final) noexcept;

    /// A compressed job, as take_oldest gives it.
    struct Done {
        bool ok = false;                     // every piece compressed
        std::size_t submitted = 0;           // pieces, as many as were given
        const std::vector<CompressedPiece>* pieces = nullptr;  // those compressed, in order (all, when ok)
        const Bytes* output = nullptr;       // their outputs joined; valid until the next call
    };
    /// The oldest job, waited for until compressed. Only while something is
    /// in flight. A job a worker could not compress for lack of memory is
    /// compressed again here, as when no worker could start.
    Done take_oldest();

    /// Compresses data on the caller's thread, at once, with no hand-off:
    /// for data too small to be worth one. False when no compressor can be
    /// had (memory) or it fails.
    bool compress_here(const unsigned char* data, std::size_t size, bool final, Bytes& out) noexcept;

    /// Drops every job in flight, waiting for the workers to let go of them.
    void cancel();

private:
    enum class State { Free, Queued, Running, Done };
    struct Slot {
        State state = State::Free;
        bool final = false;
        bool ok = false;
        bool short_of_memory = false;  // an allocation failed: another thread may still have memory
        Bytes input, output;
        std::vector<std::size_t> sizes;
        std::vector<CompressedPiece> pieces;
        Bytes scratch;
    };

    /// A worker thread and the compressor that is its own, made before it starts.
    struct Worker {
        BlockPipeline* pipeline = nullptr;
        std::unique_ptr<BlockCompressor> compressor;
        pthread_t thread{};
    };
    static void* worker_main(void* worker);

    void start_workers();
    /// Compresses the pieces of a slot one by one.
    static void compress_pieces(Slot& slot, BlockCompressor& compressor);
    void work(BlockCompressor& compressor) noexcept;
    /// Compresses a job; a failure of any kind marks it failed.
    static void compress(Slot& slot, BlockCompressor* compressor, bool on_worker) noexcept;
    /// The caller's own compressor, for compress_here and when no worker
    /// could start; null when it cannot be had.
    BlockCompressor* inline_compressor();
    /// The block the caller took last is done with: its slot may be filled again. Under the lock.
    void free_last_taken();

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
    std::vector<Worker> pool_;  // those started; room for all first, so none moves while it runs
    std::unique_ptr<BlockCompressor> inline_;
};

/// How many workers to use: the CPUs this process may run on, capped so
/// that memory stays small.
unsigned deflate_workers();

/// For tests: while set, every job a worker takes fails for lack of
/// memory, as when its thread can get none.
void fail_workers_for_lack_of_memory(bool fail);

}  // namespace diagnostic::zip
