#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include "sys/fd.h"
#include "sys/path.h"

namespace sys {

/// A regular file open for reading, links followed. Opening never waits
/// (a FIFO cannot block it) and refuses, once open, anything that is not a
/// regular file, so reading can neither hang nor go on without end.
class RegularFile {
public:
    enum class Status { Ok, OpenFailed, NotRegular };

    explicit RegularFile(const Path& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    Status status() const { return status_; }
    /// errno of a failed open.
    int error() const { return error_; }
    /// The file's status as it was when opened: its size then bounds every
    /// copy, so a file that keeps growing is never chased.
    const struct stat& info() const { return info_; }

    /// Reads up to `size` bytes: their count, 0 at the end, -1 with errno set.
    ssize_t read(char* buffer, std::size_t size);

private:
    Fd fd_;
    Status status_ = Status::Ok;
    int error_ = 0;
    struct stat info_ {};
};

}  // namespace sys
