#include "zip/block_pipeline.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>

#include "sys/signal_mask.h"

namespace diagnostic::zip {
namespace {

constexpr unsigned kMaxWorkers = 6;
// Jobs beyond one per worker: the writer fills and writes while workers
// compress, and a worker goes on with newer jobs while the oldest, which
// the writer waits for, is still being compressed by another (one the
// scheduler set aside, say). With two, a worker sat idle for 15-25 ms of a
// run of 20,000 small logs on 2 cores; with six, for under 5 ms. Each job
// holds at most a block's data and its output.
constexpr std::size_t kSpareSlots = 6;
// libdeflate and the scanner need tens of KiB of stack. A default stack
// reserves 8 MiB of address space per worker: under a limit on it, six of
// them left the main thread too little (24 MiB of logs kept every entry
// from 120 MiB; with these, from 72 MiB).
constexpr std::size_t kStackSize = 256 * 1024;

std::atomic<bool> workers_lack_memory{false};

}  // namespace

void fail_workers_for_lack_of_memory(bool fail) { workers_lack_memory = fail; }

unsigned deflate_workers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(static_cast<unsigned>(cpus), 1u, kMaxWorkers);
}

BlockPipeline::BlockPipeline(unsigned workers)
    : workers_(std::max(workers, 1u)), slots_(workers_ + kSpareSlots) {}

BlockPipeline::~BlockPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& worker : pool_) ::pthread_join(worker.thread, nullptr);
}

void* BlockPipeline::worker_main(void* worker) {
    auto& self = *static_cast<Worker*>(worker);
    self.pipeline->work(*self.compressor);
    return nullptr;
}

void BlockPipeline::start_workers() {
    started_ = true;
    // Workers take no signal: the program's own handlers run on its main thread.
    const sys::BlockedSignals blocked;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return;
    ::pthread_attr_setstacksize(&attributes, kStackSize);
    try {
        pool_.reserve(workers_);
        for (unsigned i = 0; i < workers_; ++i) {
            // A worker that cannot get its compressor or its thread is one fewer;
            // with none at all, the caller's thread compresses (see submit).
            pool_.push_back(Worker{this, std::make_unique<BlockCompressor>(), {}});
            if (::pthread_create(&pool_.back().thread, &attributes, worker_main, &pool_.back()) != 0) {
                pool_.pop_back();
                break;
            }
        }
    } catch (const std::exception&) {
    }
    ::pthread_attr_destroy(&attributes);
}

void BlockPipeline::submit(Bytes& data, std::vector<std::size_t>& sizes, bool final) noexcept {
    if (!started_) start_workers();
    std::unique_lock<std::mutex> lock(mutex_);
    free_last_taken();
    Slot& slot = slots_[(oldest_ + count_) % slots_.size()];
    slot.input.swap(data);
    data.clear();
    slot.sizes.swap(sizes);
    sizes.clear();
    slot.final = final;
    ++count_;
    if (pool_.empty()) {
        slot.state = State::Running;
        lock.unlock();
        compress(slot, inline_compressor(), false);
        lock.lock();
        slot.state = State::Done;
        return;
    }
    slot.state = State::Queued;
    ++queued_;
    work_ready_.notify_one();
}

BlockCompressor* BlockPipeline::inline_compressor() {
    if (!inline_) {
        try {
            inline_ = std::make_unique<BlockCompressor>();
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return inline_.get();
}

bool BlockPipeline::compress_here(const unsigned char* data, std::size_t size, bool final, Bytes& out) noexcept {
    BlockCompressor* compressor = inline_compressor();
    try {
        return compressor != nullptr && compressor->compress(data, size, final, out);
    } catch (const std::exception&) {
        return false;  // memory that runs short fails the entry, as a failed write would
    }
}

void BlockPipeline::compress_pieces(Slot& slot, BlockCompressor& compressor) {
    slot.output.clear();
    slot.pieces.reserve(slot.sizes.size());
    std::size_t at = 0;
    for (const std::size_t size : slot.sizes) {
        const unsigned char* data = slot.input.data() + at;
        CompressedPiece piece;
        piece.size = size;
        piece.crc = block_crc32(data, size);
        if (slot.sizes.size() == 1) {
            // A block of an entry, the usual job: straight into the output, no copy.
            piece.ok = compressor.compress(data, size, slot.final, slot.output);
            piece.compressed = piece.ok ? slot.output.size() : 0;
        } else {
            piece.ok = compressor.compress(data, size, slot.final, slot.scratch);
            if (piece.ok) {
                piece.compressed = slot.scratch.size();
                const std::size_t end = slot.output.size();
                slot.output.resize(end + piece.compressed);
                std::memcpy(slot.output.data() + end, slot.scratch.data(), piece.compressed);
            }
        }
        slot.pieces.push_back(piece);  // a failed piece has no output: the next follow it
        at += size;
    }
}

void BlockPipeline::compress(Slot& slot, BlockCompressor* compressor, bool on_worker) noexcept {
    slot.pieces.clear();
    slot.short_of_memory = false;
    // Memory that runs short fails the pieces not yet done, and with them their entries.
    try {
        if (on_worker && workers_lack_memory.load(std::memory_order_relaxed)) throw std::bad_alloc();
        if (compressor != nullptr) compress_pieces(slot, *compressor);
    } catch (const std::bad_alloc&) {
        slot.short_of_memory = true;
    } catch (const std::exception&) {
    }
    slot.ok = slot.pieces.size() == slot.sizes.size() &&
              std::all_of(slot.pieces.begin(), slot.pieces.end(), [](const CompressedPiece& p) { return p.ok; });
}

BlockPipeline::Done BlockPipeline::take_oldest() {
    std::unique_lock<std::mutex> lock(mutex_);
    free_last_taken();
    Slot& slot = slots_[oldest_];
    block_done_.wait(lock, [&] { return slot.state == State::Done; });
    if (!slot.ok && slot.short_of_memory && !pool_.empty()) {
        // A worker's memory is not the caller's: a thread's own malloc
        // arena, where it has one, may find no room under a limit on
        // address space while the main thread's still has some. The same
        // bytes, only slower; the job is the caller's alone once done.
        lock.unlock();
        compress(slot, inline_compressor(), false);
        lock.lock();
    }
    Done done;
    done.ok = slot.ok;
    done.submitted = slot.sizes.size();
    done.pieces = &slot.pieces;
    done.output = &slot.output;
    last_taken_ = oldest_;  // its output is the caller's until the next call
    oldest_ = (oldest_ + 1) % slots_.size();
    --count_;
    return done;
}

void BlockPipeline::cancel() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks no worker has taken yet are dropped; running ones are waited for.
    for (std::size_t i = 0; i < count_; ++i) {
        Slot& slot = slots_[(oldest_ + i) % slots_.size()];
        if (slot.state == State::Queued) slot.state = State::Done;
    }
    queued_ = 0;
    block_done_.wait(lock, [&] {
        return std::none_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.state == State::Running; });
    });
    for (auto& slot : slots_) slot.state = State::Free;
    oldest_ = next_queued_ = count_ = 0;
    last_taken_ = SIZE_MAX;
}

void BlockPipeline::free_last_taken() {
    if (last_taken_ == SIZE_MAX) return;
    slots_[last_taken_].state = State::Free;
    last_taken_ = SIZE_MAX;
}

void BlockPipeline::work(BlockCompressor& compressor) noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return stopping_ || queued_ > 0; });
        if (stopping_) return;
        // Blocks are taken in order; the one after the last taken is next.
        while (slots_[next_queued_].state != State::Queued) next_queued_ = (next_queued_ + 1) % slots_.size();
        Slot& slot = slots_[next_queued_];
        next_queued_ = (next_queued_ + 1) % slots_.size();
        --queued_;
        slot.state = State::Running;
        lock.unlock();
        compress(slot, &compressor, true);
        lock.lock();
        slot.state = State::Done;
        block_done_.notify_all();
    }
}

}  // namespace diagnostic::zip
