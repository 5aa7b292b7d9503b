#pragma once
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace sys {

/// Flushes a file's data to disk on a thread of its own while the file is
/// still being written, so that its final sync finds little left to wait
/// for: on a virtual disk that flush writes out everything the host holds,
/// tens of milliseconds for a report of 25 MB, which would otherwise all
/// fall after the last byte. A flush error is kept, since the kernel tells
/// it only once and the final sync would then say nothing of it.
class BackgroundSync {
public:
    /// `flush` flushes the file and gives 0 or the errno of its failure.
    explicit BackgroundSync(std::function<int()> flush);
    /// Waits for a flush under way; none starts after.
    ~BackgroundSync();
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    /// Tells that more data has been written: a flush follows, after the
    /// one under way if there is one. The thread starts at the first call;
    /// where none can be started, nothing is flushed ahead.
    void written();
    /// Waits for the flush under way, if any, and ends the thread: the
    /// errno of the first flush that failed, or 0.
    int stop();

private:
    static void* thread_main(void* self);
    void run();

    std::function<int()> flush_;
    std::mutex mutex_;
    std::condition_variable wake_;
    pthread_t thread_{};
    bool started_ = false;  // a thread was tried: one per file
    bool running_ = false;  // and started
    bool pending_ = false;  // written since the last flush began
    bool stopping_ = false;
    int error_ = 0;
};

}  // namespace sys
