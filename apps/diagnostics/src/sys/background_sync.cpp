#include "sys/background_sync.h"

#include <system_error>
#include <utility>

#include "sys/signal_mask.h"

namespace sys {

BackgroundSync::BackgroundSync(std::function<int()> flush) : flush_(std::move(flush)) {}

BackgroundSync::~BackgroundSync() { (void)stop(); }

void BackgroundSync::written() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return;
    pending_ = true;
    if (!started_) {
        started_ = true;
        try {
            // Blocked here, blocked in the thread: signals stay the main thread's.
            const BlockedSignals blocked;
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return;  // no thread: the final sync does it all
        }
    }
    lock.unlock();
    wake_.notify_one();
}

int BackgroundSync::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void BackgroundSync::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        // What was written after this is left for the final sync.
        if (stopping_) return;
        pending_ = false;
        lock.unlock();
        const int error = flush_();
        lock.lock();
        if (error != 0 && error_ == 0) error_ = error;
    }
}

}  // namespace sys
