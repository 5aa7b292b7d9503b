#include "sys/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sys/terminal.h"

namespace sys {
namespace {

// Every signal whose default action ends the process, but for SIGKILL and
// SIGSTOP (which cannot be caught), SIGPIPE and SIGXFSZ (ignored: a failed
// write says more) and the faults below; the real-time ones are added at
// run time, as their range is the C library's.
constexpr int kExitSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGPWR,  SIGIO,   SIGSYS,  SIGTRAP, SIGABRT,  SIGSTKFLT};

// The faults a bug raises. Caught only where nothing else (a sanitizer) has
// a handler for them, and never blocked; the handler removes the pending
// file and returns with the default action back, so the faulting
// instruction runs again and ends the process with its core dump intact.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

template <typename Each>
void for_each_exit_signal(Each each) {
    for (int s : kExitSignals) each(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) each(s);
}

// What the handler reads: plain atomics, as nothing else is safe there. The
// name is a heap copy that the handler only reads.
std::atomic<int> g_pending_directory{-1};
std::atomic<const char*> g_pending_name{nullptr};
std::atomic<bool> g_line_visible{false};
std::atomic<const char*> g_stop_line{nullptr};
// The groups of the children that run now: the report's facts start theirs
// on a thread of their own while the main thread may start another.
constexpr std::size_t kChildGroupSlots = 8;
std::atomic<pid_t> g_child_groups[kChildGroupSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free, "a handler may read only lock-free atomics");
// Children being started and not yet published, by threads that do not take exit signals.
std::atomic<int> g_children_starting{0};
static_assert(std::atomic<int>::is_always_lock_free, "a handler may read only lock-free atomics");
std::atomic<const char*> g_ending_line{nullptr};  // why end_by_signal ended the run; never freed
// The signal mask the program started with, which children get back.
sigset_t g_start_mask;
std::atomic<bool> g_start_mask_known{false};

/// Kills the whole group of every running child. A child that another
/// thread is starting gets its group published first: the wait for it is
/// short (posix_spawn returns once the child has executed) and bounded.
void kill_child_groups() {
    for (int waits = 0; g_children_starting.load() > 0 && waits < 2000; ++waits) {
        const timespec pause{0, 1'000'000};  // 1 ms: nanosleep may be called in a handler
        ::nanosleep(&pause, nullptr);
    }
    for (auto& slot : g_child_groups)
        if (const pid_t group = slot.load(); group > 0) ::kill(-group, SIGKILL);
}

/// Kills the running children's groups, erases a visible status line and
/// removes the published pending file.
void clean_up_for_exit() {
    kill_child_groups();
    if (g_line_visible.load()) {
        const ssize_t ignored = ::write(STDERR_FILENO, ERASE_LINE, sizeof ERASE_LINE - 1);
        (void)ignored;
    }
    if (const char* line = g_ending_line.load(); line != nullptr) {
        const ssize_t ignored = ::write(STDERR_FILENO, line, std::strlen(line));
        (void)ignored;
    }
    const int directory = g_pending_directory.load();
    if (const char* name = g_pending_name.load(); name != nullptr && directory >= 0) ::unlinkat(directory, name, 0);
    if (const char* line = g_stop_line.load(); line != nullptr) {
        const ssize_t ignored = ::write(STDERR_FILENO, line, std::strlen(line));
        (void)ignored;
    }
}

/// `line` and a line feed, in memory of its own for a handler to write;
/// null for an empty line, or when memory runs short.
char* line_for_handler(const std::string& line) {
    if (line.empty()) return nullptr;
    char* copy = static_cast<char*>(std::malloc(line.size() + 2));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, line.data(), line.size());
    copy[line.size()] = '\n';
    copy[line.size() + 1] = '\0';
    return copy;
}

void restore_default(int signal_number) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal_number, &fallback, nullptr);
}

void on_fault_signal(int signal_number, siginfo_t* info, void*) {
    clean_up_for_exit();
    restore_default(signal_number);
    // A real fault happens again on return, now with the default action. One
    // sent by another process (kill) would not: it is raised again here.
    if (info == nullptr || info->si_code <= 0) ::raise(signal_number);
}

void on_exit_signal(int signal_number) {
    clean_up_for_exit();
    // The default action again, then the same signal: it stays pending while
    // this handler blocks it, and is let through alone, so the process ends by
    // it even when other exit signals wait behind it.
    restore_default(signal_number);
    ::raise(signal_number);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

void ignore_sigxfsz() { ::signal(SIGXFSZ, SIG_IGN); }

sigset_t exit_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for_each_exit_signal([&set](int s) { sigaddset(&set, s); });
    return set;
}

sigset_t exit_and_fault_signal_set() {
    sigset_t set = exit_signal_set();
    for (int s : kFaultSignals) sigaddset(&set, s);
    return set;
}

void install_exit_signal_handlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        if (::pthread_sigmask(SIG_SETMASK, nullptr, &g_start_mask) == 0) g_start_mask_known.store(true);
        struct sigaction action {};
        action.sa_handler = on_exit_signal;
        action.sa_mask = exit_signal_set();
        action.sa_flags = 0;  // not SA_RESETHAND: a second signal must meet this handler's mask, not the default
        for_each_exit_signal([&action](int s) {
            struct sigaction old {};
            // A signal that was ignored when the program started stays ignored.
            if (::sigaction(s, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)
                return;
            ::sigaction(s, &action, nullptr);
        });
        struct sigaction fault {};
        fault.sa_sigaction = on_fault_signal;
        fault.sa_mask = exit_signal_set();
        fault.sa_flags = SA_SIGINFO;
        for (int s : kFaultSignals) {
            struct sigaction old {};
            // A sanitizer's or a debugger's own handler comes first.
            if (::sigaction(s, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
                continue;
            ::sigaction(s, &fault, nullptr);
        }
    });
}

void publish_pending_file(int directory, const std::string& name) {
    char* copy = static_cast<char*>(std::malloc(name.size() + 1));
    if (copy != nullptr) std::memcpy(copy, name.c_str(), name.size() + 1);
    g_pending_directory.store(directory);
    std::free(const_cast<char*>(g_pending_name.exchange(copy)));
}

void withdraw_pending_file() {
    std::free(const_cast<char*>(g_pending_name.exchange(nullptr)));
    g_pending_directory.store(-1);
}

bool publish_child_group(pid_t group) {
    for (auto& slot : g_child_groups) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, group)) return true;
    }
    return false;
}

void withdraw_child_group(pid_t group) {
    for (auto& slot : g_child_groups) {
        pid_t published = group;
        if (slot.compare_exchange_strong(published, 0)) return;
    }
}

StartingChild::StartingChild() { g_children_starting.fetch_add(1); }

StartingChild::~StartingChild() { g_children_starting.fetch_sub(1); }

const sigset_t* start_signal_mask() { return g_start_mask_known.load() ? &g_start_mask : nullptr; }

void set_stop_line(const std::string& line) {
    // Exit signals reach this thread only: a handler never reads what is freed here.
    std::free(const_cast<char*>(g_stop_line.exchange(line_for_handler(line))));
}

ReadyStopLine::ReadyStopLine(const std::string& line) : text_(line_for_handler(line)), ready_(true) {}

ReadyStopLine::~ReadyStopLine() { std::free(text_); }

void ReadyStopLine::publish() noexcept {
    if (!ready_) return;
    ready_ = false;
    std::free(const_cast<char*>(g_stop_line.exchange(text_)));
    text_ = nullptr;
}

void set_terminal_line_visible(bool visible) { g_line_visible.store(visible); }

void end_by_signal(int signal_number, const std::string& line) {
    g_ending_line.store(line_for_handler(line));
    // A signal ignored since the start would end nothing: this one is meant.
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_IGN) {
        struct sigaction action {};
        action.sa_handler = on_exit_signal;
        action.sa_mask = exit_signal_set();
        ::sigaction(signal_number, &action, nullptr);
    }
    // To the process: the main thread, the one that takes exit signals, handles it.
    ::kill(::getpid(), signal_number);
}

}  // namespace sys
