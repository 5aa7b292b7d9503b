#include "sys/file_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

FileContent read_regular_file(const Path& path) {
    FileContent content;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        content.status = FileContent::Status::OpenFailed;
        content.error = errno;
        return content;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        content.status = FileContent::Status::NotRegular;
        return content;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.data.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            content.status = FileContent::Status::ReadFailed;
            content.error = errno;
            content.data.clear();
            break;
        }
    }
    ::close(fd);
    return content;
}

}  // namespace sys
