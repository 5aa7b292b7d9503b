// Fuzz target: an XDG user-directories file, read as the program reads it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "locations/user_dirs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A file in memory, opened by path like the real one.
    const int fd = ::memfd_create("user-dirs.dirs", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const auto documents = diagnostic::lookup_documents(path, "/home/u");
    ::close(fd);
    // Only absolute results: relative values are skipped, and home is absolute.
    if (documents && (documents->empty() || documents->front() != '/')) std::abort();
    return 0;
}
