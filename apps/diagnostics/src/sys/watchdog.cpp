#include "sys/watchdog.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "sys/signal_mask.h"
#include "sys/signals.h"

namespace sys {
namespace {

using Clock = std::chrono::steady_clock;
// Enough for a loop that waits, and for the sanitizers' own frames.
constexpr std::size_t kStackSize = 256 * 1024;

struct Watch {
    std::mutex mutex;
    std::condition_variable wake;
    std::string where;
    std::chrono::seconds allowance{0};
    // The time of the last progress, read without the lock: it moves with every block.
    std::atomic<Clock::rep> progress{0};
    bool stopping = false;
    bool running = false;  // a thread was started, and not yet joined
    pthread_t thread{};
};

// Made once and never destroyed: a thread that could not be stopped may
// still wait on it while the program ends.
Watch& watch() {
    static Watch* const instance = new Watch();
    return *instance;
}

Clock::rep now_ticks() { return Clock::now().time_since_epoch().count(); }

/// Waits, as long as the process lives, for a step that outlasts its
/// allowance without progress, and ends the run there.
void keep_watch() {
    Watch& w = watch();
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        if (w.stopping) return;
        if (w.allowance.count() <= 0) {
            w.wake.wait(lock);
            continue;
        }
        const auto due = Clock::time_point(Clock::duration(w.progress.load())) + w.allowance;
        if (Clock::now() < due) {
            // Woken early by a new step, or at the time by then moved on: look again.
            w.wake.wait_until(lock, due);
            continue;
        }
        std::string line;
        try {
            line = stuck_line(w.where, w.allowance);
        } catch (...) {
            // Memory short: the signal alone still ends the run.
        }
        end_by_signal(SIGALRM, line);
        return;
    }
}

void* watch_thread(void*) {
    keep_watch();
    return nullptr;
}

}  // namespace

std::string stuck_line(const std::string& where, std::chrono::seconds allowance) {
    return "The run was ended: it made no progress for " + std::to_string(allowance.count()) + " s while " + where +
           ".";
}

void start_watchdog(const std::string& where, std::chrono::seconds allowance) {
    static std::once_flag started;
    std::call_once(started, [&] {
        watch_step(where, allowance);
        // Signals are for the main thread: this one only sends one. Its
        // stack is small, so a run under a tight memory limit keeps the
        // address space for its work; no thread to be had (a process
        // limit): the run goes on unwatched.
        const BlockedSignals blocked;
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return;
        ::pthread_attr_setstacksize(&attributes, kStackSize);
        Watch& w = watch();
        const std::lock_guard<std::mutex> lock(w.mutex);
        w.running = ::pthread_create(&w.thread, &attributes, watch_thread, nullptr) == 0;
        ::pthread_attr_destroy(&attributes);
    });
}

void stop_watchdog() noexcept {
    Watch& w = watch();
    pthread_t thread;
    {
        const std::lock_guard<std::mutex> lock(w.mutex);
        if (!w.running) return;
        w.running = false;
        w.stopping = true;
        thread = w.thread;
    }
    w.wake.notify_all();
    ::pthread_join(thread, nullptr);
}

void watch_step(const std::string& where, std::chrono::seconds allowance) {
    Watch& w = watch();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.where = where;
        w.allowance = allowance;
        w.progress.store(now_ticks());
    }
    w.wake.notify_all();
}

void note_progress() noexcept { watch().progress.store(now_ticks()); }

}  // namespace sys
