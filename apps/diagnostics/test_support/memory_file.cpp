/*
 * Writes the content to an anonymous memory file, continuing after short writes, and names it by
 * this process's own descriptor, so the path is valid only until the destructor closes it.
 */
#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>

namespace testing_support {

MemoryFile::MemoryFile(const std::string& content) {
    fd_ = ::memfd_create("kestrow-test", MFD_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("memfd_create failed");
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd_, content.data() + done, content.size() - done);
        if (n <= 0) throw std::runtime_error("writing a memory file failed");
        done += static_cast<std::size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { ::close(fd_); }

}  // namespace testing_support
