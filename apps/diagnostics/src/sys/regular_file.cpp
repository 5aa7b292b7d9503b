#include "sys/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

RegularFile::RegularFile(const Path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd_.valid()) {
        status_ = Status::OpenFailed;
        error_ = errno;
        return;
    }
    if (::fstat(fd_.get(), &info_) != 0 || !S_ISREG(info_.st_mode)) status_ = Status::NotRegular;
}

RegularFile::~RegularFile() = default;

ssize_t RegularFile::read(char* buffer, std::size_t size) {
    if (status_ != Status::Ok) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace sys
