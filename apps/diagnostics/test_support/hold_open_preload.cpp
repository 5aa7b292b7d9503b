// Preloaded into the program under test (LD_PRELOAD) to hold it at one
// step: the first open of the file named by KESTROW_TEST_HOLD_OPEN waits
// until a line can be read from the FIFO named by KESTROW_TEST_HOLD_GATE.
// The program itself has no such seam; a test causes the stall it needs
// instead of hoping the machine is slow enough to see it.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> held_once{false};

/// Whether `path` names the file to hold at. The program opens a file it
/// found once more through /proc/self/fd/N, which names it whole.
bool is_held(const char* path) {
    const char* wanted = ::getenv("KESTROW_TEST_HOLD_OPEN");
    if (wanted == nullptr || path == nullptr || held_once.load()) return false;
    if (::strncmp(path, "/proc/self/fd/", 14) != 0) return ::strcmp(path, wanted) == 0;
    char named[PATH_MAX];
    const ssize_t n = ::readlink(path, named, sizeof named - 1);
    if (n <= 0) return false;
    named[n] = '\0';
    return ::strcmp(named, wanted) == 0;
}

void wait_at_gate() {
    if (held_once.exchange(true)) return;
    const char* gate = ::getenv("KESTROW_TEST_HOLD_GATE");
    if (gate == nullptr) return;
    using Open = int (*)(const char*, int, ...);
    static const auto real_open = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    const int fd = real_open(gate, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char byte;
    // A signal that ends the program ends it here, as it would in any step.
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

mode_t mode_of(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    using Open = int (*)(const char*, int, ...);
    static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    if (is_held(path)) wait_at_gate();
    return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    using OpenAt = int (*)(int, const char*, int, ...);
    static const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
    if (directory == AT_FDCWD && is_held(path)) wait_at_gate();
    return real(directory, path, flags, mode);
}

}  // extern "C"
