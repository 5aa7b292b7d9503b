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

constexpr int kExitSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};

// What the handler reads: plain atomics, as nothing else is safe there. The
// name is a heap copy that the handler only reads.
std::atomic<int> g_pending_directory{-1};
std::atomic<const char*> g_pending_name{nullptr};
std::atomic<bool> g_line_visible{false};

void on_exit_signal(int signal_number) {
    if (g_line_visible.load()) {
        const ssize_t ignored = ::write(STDERR_FILENO, ERASE_LINE, sizeof ERASE_LINE - 1);
        (void)ignored;
    }
    const int directory = g_pending_directory.load();
    if (const char* name = g_pending_name.load(); name != nullptr && directory >= 0) ::unlinkat(directory, name, 0);
    // The default action again, then the same signal: it stays pending while
    // this handler blocks it, and is let through alone, so the process ends by
    // it even when other exit signals wait behind it.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal_number, &fallback, nullptr);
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
    for (int s : kExitSignals) sigaddset(&set, s);
    return set;
}

void install_exit_signal_handlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = on_exit_signal;
        action.sa_mask = exit_signal_set();
        action.sa_flags = 0;  // not SA_RESETHAND: a second signal must meet this handler's mask, not the default
        for (int s : kExitSignals) {
            struct sigaction old {};
            // A signal that was ignored when the program started stays ignored.
            if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
            ::sigaction(s, &action, nullptr);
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

void set_terminal_line_visible(bool visible) { g_line_visible.store(visible); }

}  // namespace sys
