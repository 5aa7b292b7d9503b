#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include "sys/fd.h"
#include "sys/path.h"
#include "sys/result.h"

namespace sys {

/// A regular file open for reading, links followed. Opening never waits
/// (a FIFO cannot block it) and refuses, once open, anything that is not a
/// regular file, so reading can neither hang nor go on without end.
class RegularFile {
public:
    /// Opens `path`. A failure to open carries its errno; a file that is
    /// open but not regular gives an error of kind NotRegular.
    static Result<RegularFile> open(const Path& path);

    RegularFile(RegularFile&&) = default;
    RegularFile& operator=(RegularFile&&) = default;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    /// The file's status as it was when opened: its size then bounds every
    /// copy, so a file that keeps growing is never chased.
    const struct stat& info() const { return info_; }

    /// Reads up to `size` bytes: their count, 0 at the end.
    Result<std::size_t> read(char* buffer, std::size_t size);

private:
    RegularFile(Fd fd, const struct stat& info) : fd_(std::move(fd)), info_(info) {}

    Fd fd_;
    struct stat info_ {};
};

}  // namespace sys
