#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sys/fd.h"
#include "sys/result.h"

namespace sys {

/// A file written at chosen offsets, as an archive writer needs it. Every
/// operation gives a Result; a test can stand in a file that fails at a
/// chosen call.
class WritableFile {
public:
    virtual ~WritableFile() = default;

    /// Writes all `size` bytes of `data` at `offset`, going on after
    /// interrupted and short writes. `written` tells how many reached the
    /// file, also when it fails part-way.
    virtual Result<void> write_at(std::uint64_t offset, const void* data, std::size_t size, std::size_t& written) = 0;
    /// Sets the file's size to `size`, dropping whatever lies beyond it.
    virtual Result<void> truncate(std::uint64_t size) = 0;
    /// Starts writing `size` bytes from `offset` to disk without waiting for
    /// them, so that `sync` finds less left to do. Nothing fails here: a
    /// failed flush it leads to is told by `sync`.
    virtual void start_writeback(std::uint64_t offset, std::uint64_t size) {
        (void)offset;
        (void)size;
    }
    /// Flushes the file to disk; a file system that cannot flush counts as done.
    virtual Result<void> sync() = 0;
    /// Closes the file; the last chance for the system to report a lost write.
    virtual Result<void> close() = 0;
};

/// The file behind an open descriptor, which it takes over.
std::unique_ptr<WritableFile> writable_file(Fd fd);

}  // namespace sys
