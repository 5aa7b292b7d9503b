#include "sys/background_sync.h"

#include <utility>

#include "sys/signal_mask.h"

namespace sys {
namespace {

// A flush needs little stack; a run under a tight address-space limit
// keeps the room a default thread stack would take.
constexpr std::size_t kStackSize = 256 * 1024;

}  // namespace

BackgroundSync::BackgroundSync(std::function<int()> flush) : flush_(std::move(flush)) {}

BackgroundSync::~BackgroundSync() { (void)stop(); }

void BackgroundSync::written() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return;
    pending_ = true;
    if (!started_) {
        started_ = true;
        // Blocked here, blocked in the thread: signals stay the main thread's.
        const BlockedSignals blocked;
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return;
        ::pthread_attr_setstacksize(&attributes, kStackSize);
        // No thread to be had: the final sync does it all.
        running_ = ::pthread_create(&thread_, &attributes, thread_main, this) == 0;
        ::pthread_attr_destroy(&attributes);
        if (!running_) return;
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
    if (running_) {
        ::pthread_join(thread_, nullptr);
        running_ = false;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void* BackgroundSync::thread_main(void* self) {
    static_cast<BackgroundSync*>(self)->run();
    return nullptr;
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
