#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "sys/fd.h"
#include "sys/path.h"
#include "sys/result.h"

namespace sys {

struct FoundFile;
Result<FoundFile> find_file_in(int directory, const Path& path);
Result<FoundFile> find_file_at(const Fd& directory, const std::string& name, bool listed_regular);

/// A regular file open for reading, links followed. Only a regular file is
/// ever kept open for reading (see find_file), so reading can neither hang
/// on a FIFO nor go on without end. No device is opened, but for one swapped
/// in for a name listed as a regular file (see find_file_at).
class RegularFile {
public:
    /// Opens `path`. A failure to look it up or open it carries its errno;
    /// anything but a regular file gives an error of kind NotRegular.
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
    /// Goes back to the start, for a second read of the same file.
    Result<void> rewind();

private:
    friend Result<FoundFile> find_file_in(int directory, const Path& path);
    friend Result<FoundFile> find_file_at(const Fd& directory, const std::string& name, bool listed_regular);
    RegularFile(Fd fd, const struct stat& info) : fd_(std::move(fd)), info_(info) {}

    Fd fd_;
    struct stat info_ {};
};

/// What a path names, looked up once with links followed: its status and,
/// for a regular file, that file open for reading or why it could not be.
struct FoundFile {
    struct stat info {};
    std::optional<RegularFile> file;  // a regular file, open
    std::optional<Error> open_error;  // a regular file that could not be opened
    bool regular() const { return S_ISREG(info.st_mode); }
};

/// Names `path` once: it is opened without being read (O_PATH, which waits
/// on no FIFO and touches no device), judged from the status of that
/// descriptor, and a regular file is opened for reading through the same
/// descriptor. A file swapped for another meanwhile can thus never be
/// judged by one and read from the other. Without a usable /proc the name
/// is opened again and kept only if it names the same inode. Fails only
/// when stat(2) of the path fails, whatever the reason (no such file, a
/// symbolic-link loop, a name too long, no search permission on a
/// directory on the way): the path then names nothing that can be
/// reached. A file whose status can be had but that cannot be opened now
/// (no descriptor or memory left) is found, with its `open_error`.
Result<FoundFile> find_file(const Path& path);

/// find_file of `path` relative to the directory descriptor `directory`
/// (AT_FDCWD: the working directory), as openat(2) takes them.
Result<FoundFile> find_file_in(int directory, const Path& path);

/// find_file for `name` within an open directory, which is not looked up again.
/// When its listing showed a regular file there (`listed_regular`), the name
/// is opened for reading at once (without blocking, no link followed, never
/// as a controlling terminal) and kept only if that descriptor is a regular
/// file: one open instead of two. Whatever else it finds (a link, a FIFO,
/// directory or device swapped in, an error) is closed and looked at again
/// as find_file does, and judged as it judges.
Result<FoundFile> find_file_at(const Fd& directory, const std::string& name, bool listed_regular = false);

}  // namespace sys
