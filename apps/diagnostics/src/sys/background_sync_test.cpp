#include "sys/background_sync.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

/// A flush that answers from a script, one errno a call, and can be held
/// until the test lets it go.
class ScriptedFlush {
public:
    explicit ScriptedFlush(std::vector<int> answers) : answers_(std::move(answers)) {}

    int operator()() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        const int answer = calls_ < answers_.size() ? answers_[calls_] : 0;
        ++calls_;
        changed_.notify_all();
        return answer;
    }
    void hold(bool held) {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    /// Waits, 10 s at most, until `n` flushes have been answered.
    bool wait_for_calls(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return calls_ >= n; });
    }
    /// Waits, 10 s at most, until `n` flushes have begun.
    bool wait_for_entered(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return entered_ >= n; });
    }
    std::size_t calls() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> answers_;
    std::size_t calls_ = 0;
    std::size_t entered_ = 0;
    bool held_ = false;
};

// The kernel tells a write-back error to one flush only: the one made
// ahead must hand it on, even when every later flush succeeds.
TEST(BackgroundSync, TheFirstFailedFlushIsWhatStopTells) {
    const struct {
        const char* what;
        std::vector<int> answers;
        int told;
    } cases[] = {
        {"all succeed", {0, 0, 0}, 0},
        {"the second fails", {0, EIO, 0}, EIO},
        {"two fail", {ENOSPC, EIO, 0}, ENOSPC},
    };
    for (const auto& c : cases) {
        ScriptedFlush flush(c.answers);
        sys::BackgroundSync sync([&] { return flush(); });
        for (std::size_t i = 1; i <= c.answers.size(); ++i) {
            sync.written();
            ASSERT_TRUE(flush.wait_for_calls(i)) << c.what << ": flush " << i << " never came";
        }
        EXPECT_EQ(sync.stop(), c.told) << c.what;
    }
}

// Writes made while a flush is under way wait for one more flush, not one
// each; stop waits for the flush under way and starts none.
TEST(BackgroundSync, WritesDuringAFlushAskForOneMore) {
    ScriptedFlush flush({});
    sys::BackgroundSync sync([&] { return flush(); });
    flush.hold(true);
    sync.written();
    ASSERT_TRUE(flush.wait_for_entered(1));  // under way, held
    for (int i = 0; i < 50; ++i) sync.written();
    flush.hold(false);
    ASSERT_TRUE(flush.wait_for_calls(2));
    EXPECT_EQ(sync.stop(), 0);
    EXPECT_EQ(flush.calls(), 2u);
    sync.written();  // after stop: nothing more
    EXPECT_EQ(flush.calls(), 2u);
}

}  // namespace
