#pragma once
#include <optional>

#include "sys/fd.h"
#include "sys/path.h"
#include "sys/result.h"

namespace sys {

/// A file that is to replace `target` once it is complete: written under a
/// hidden, random name beside it and renamed over it by `commit`. Until then
/// whatever lies at `target` stays untouched. The pending file is removed
/// when discarded, when released uncommitted, and when SIGINT, SIGTERM or
/// SIGHUP ends the process (which then ends by that signal as usual).
/// One pending file at a time is covered by the signal handlers.
class PendingFile {
public:
    /// Creates the pending file exclusively, mode 0666 less the umask, and
    /// reserves a first block so a full disk shows now rather than later.
    /// A directory at `target` fails with EISDIR.
    static Result<PendingFile> create(const Path& target);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    ~PendingFile();

    /// Hands over the open, write-only descriptor; the caller closes it
    /// (after writing it out) before `commit`.
    Fd take_fd() { return std::move(fd_); }
    const Path& path() const { return path_; }

    /// Renames the pending file over the target.
    Result<void> commit();
    /// Removes the pending file; the target stays as it was.
    void discard();

private:
    PendingFile(Path path, Path target, Fd fd) : path_(std::move(path)), target_(std::move(target)), fd_(std::move(fd)) {}

    Path path_;
    Path target_;
    Fd fd_;
    bool pending_ = true;
};

}  // namespace sys
