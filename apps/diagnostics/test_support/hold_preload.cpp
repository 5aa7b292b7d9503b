// Preloaded into the program under test (LD_PRELOAD) to hold it at one
// step, so that a test causes the state it needs instead of hoping the
// machine is slow enough to see it. The program itself has no such seam.
//
// - KESTROW_TEST_HOLD_OPEN: the first open of that file for reading (by
//   its path, relative to a directory descriptor, or again through
//   /proc/self/fd/N, which names it whole) waits until a line can be read
//   from the FIFO KESTROW_TEST_HOLD_GATE.
// - KESTROW_TEST_RENAME_OVER with KESTROW_TEST_RENAME_SIGNAL: the first
//   renameat whose new name is that file (relative to a directory
//   descriptor) sends the process that signal before it renames, as a
//   person's Ctrl-C that comes while the rename takes its time.
// - KESTROW_STALL_AT: a readlink or an openat of a path that holds this
//   text waits for good, as on a hung file system, until a signal ends the
//   process.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> held_once{false};
std::atomic<bool> signalled_once{false};

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);
using ReadLink = ssize_t (*)(const char*, char*, size_t);
using RenameAt = int (*)(int, const char*, int, const char*);

ReadLink next_readlink() {
    static const auto next = reinterpret_cast<ReadLink>(::dlsym(RTLD_NEXT, "readlink"));
    return next;
}

/// Whether `path`, relative to `directory` when it is not absolute, names
/// `wanted` (a real path).
bool names(int directory, const char* path, const char* wanted) {
    if (directory != AT_FDCWD && path[0] != '/') {
        char link[32], named[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
        const ssize_t n = next_readlink()(link, named, sizeof named - 1);
        if (n <= 0) return false;
        named[n] = '\0';
        const std::size_t length = std::strlen(named);
        return std::strncmp(wanted, named, length) == 0 && wanted[length] == '/' &&
               std::strcmp(wanted + length + 1, path) == 0;
    }
    if (std::strncmp(path, "/proc/self/fd/", 14) != 0) return std::strcmp(path, wanted) == 0;
    char named[PATH_MAX];
    const ssize_t n = next_readlink()(path, named, sizeof named - 1);
    if (n <= 0) return false;
    named[n] = '\0';
    return std::strcmp(named, wanted) == 0;
}

/// Whether `path` (as `names` takes it) names the file to hold at, opened
/// for reading (a look with O_PATH is no read).
bool is_held(int directory, const char* path, int flags) {
    const char* wanted = std::getenv("KESTROW_TEST_HOLD_OPEN");
    if (wanted == nullptr || path == nullptr || (flags & O_PATH) != 0 || held_once.load()) return false;
    return names(directory, path, wanted);
}

void wait_at_gate() {
    if (held_once.exchange(true)) return;
    const char* gate = std::getenv("KESTROW_TEST_HOLD_GATE");
    if (gate == nullptr) return;
    static const auto real_open = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    const int fd = real_open(gate, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char byte;
    // A signal that ends the program ends it here, as it would in any step.
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

bool stalls_at(const char* path) {
    const char* part = std::getenv("KESTROW_STALL_AT");
    return part != nullptr && *part != '\0' && path != nullptr && std::strstr(path, part) != nullptr;
}

[[noreturn]] void stall() {
    for (;;) ::pause();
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
    static const auto next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    if (is_held(AT_FDCWD, path, flags)) wait_at_gate();
    return next(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    if (stalls_at(path)) stall();
    static const auto next = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
    if (is_held(directory, path, flags)) wait_at_gate();
    return next(directory, path, flags, mode);
}

int renameat(int from_directory, const char* from, int to_directory, const char* to) {
    static const auto next = reinterpret_cast<RenameAt>(::dlsym(RTLD_NEXT, "renameat"));
    const char* over = std::getenv("KESTROW_TEST_RENAME_OVER");
    const char* signal = std::getenv("KESTROW_TEST_RENAME_SIGNAL");
    if (over != nullptr && signal != nullptr && to != nullptr && names(to_directory, to, over) &&
        !signalled_once.exchange(true))
        ::kill(::getpid(), std::atoi(signal));  // taken here at once unless the caller blocks it
    return next(from_directory, from, to_directory, to);
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
    if (stalls_at(path)) stall();
    return next_readlink()(path, buffer, size);
}

}  // extern "C"
