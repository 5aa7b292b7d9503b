// Loaded into a whole-program run (LD_PRELOAD) to make one step stall for
// good, as a hung file system would: a readlink or an openat of a path that
// holds KESTROW_STALL_AT waits until a signal ends the process.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool stalls_at(const char* path) {
    const char* part = std::getenv("KESTROW_STALL_AT");
    return part != nullptr && *part != '\0' && path != nullptr && std::strstr(path, part) != nullptr;
}

[[noreturn]] void stall() {
    for (;;) ::pause();
}

}  // namespace

extern "C" ssize_t readlink(const char* path, char* buffer, size_t size) {
    if (stalls_at(path)) stall();
    using Next = ssize_t (*)(const char*, char*, size_t);
    static const auto next = reinterpret_cast<Next>(::dlsym(RTLD_NEXT, "readlink"));
    return next(path, buffer, size);
}

extern "C" int openat(int directory, const char* path, int flags, ...) {
    if (stalls_at(path)) stall();
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    using Next = int (*)(int, const char*, int, ...);
    static const auto next = reinterpret_cast<Next>(::dlsym(RTLD_NEXT, "openat"));
    return next(directory, path, flags, mode);
}
