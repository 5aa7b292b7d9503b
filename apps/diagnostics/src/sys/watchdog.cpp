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

// How often the process was continued after a stop (Ctrl-Z, SIGSTOP): a
// stopped run makes no progress, but lacks none either. Counted by a SIGCONT
// handler that runs on the watching thread alone, as every other thread
// blocks SIGCONT: stopped with the rest, that thread takes the signal as it
// wakes, before it runs on, so it never reads the clock after a stop that it
// has not counted.
std::atomic<unsigned> g_continues{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "a handler may touch only lock-free atomics");

void on_continue(int) { g_continues.fetch_add(1); }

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
    unsigned continues = 0;  // none counted before the first look
    for (;;) {
        if (w.stopping) return;
        // The time, then the count: a stop before the time was read is
        // counted; one after it leaves a step judged by the time before it.
        const auto now = Clock::now();
        if (const unsigned seen = g_continues.load(); seen != continues) {
            // Continued after a stop: the allowance starts again from here.
            continues = seen;
            w.progress.store(now.time_since_epoch().count());
        }
        if (w.allowance.count() <= 0) {
            w.wake.wait(lock);
            continue;
        }
        const auto due = Clock::time_point(Clock::duration(w.progress.load())) + w.allowance;
        if (now < due) {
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
    // Every signal is blocked here but this one, which only counts.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGCONT);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    keep_watch();
    return nullptr;
}

/// Starts the watching thread with every signal blocked; false when none could start.
bool start_watch_thread() {
    const BlockedSignals blocked;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    ::pthread_attr_setstacksize(&attributes, kStackSize);
    Watch& w = watch();
    const std::lock_guard<std::mutex> lock(w.mutex);
    w.running = ::pthread_create(&w.thread, &attributes, watch_thread, nullptr) == 0;
    ::pthread_attr_destroy(&attributes);
    return w.running;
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
        // Signals are for the main thread, but SIGCONT, which only the
        // watching thread takes: this thread (and any it starts later)
        // blocks it from here on, so one that comes before the watching
        // thread runs waits for it. Continuing happens all the same;
        // children get the mask the program started with.
        sigset_t continuing;
        sigemptyset(&continuing);
        sigaddset(&continuing, SIGCONT);
        ::pthread_sigmask(SIG_BLOCK, &continuing, nullptr);
        struct sigaction counting {};
        counting.sa_handler = on_continue;
        sigemptyset(&counting.sa_mask);
        counting.sa_flags = SA_RESTART;
        struct sigaction previous {};
        ::sigaction(SIGCONT, &counting, &previous);
        // The thread's stack is small, so a run under a tight memory limit
        // keeps the address space for its work; no thread to be had (a
        // process limit): the run goes on unwatched, SIGCONT as it was.
        if (start_watch_thread()) return;
        ::sigaction(SIGCONT, &previous, nullptr);
        ::pthread_sigmask(SIG_UNBLOCK, &continuing, nullptr);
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
