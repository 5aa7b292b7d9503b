#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "sys/fd.h"
#include "sys/path.h"
#include "sys/result.h"
#include "sys/signals.h"

namespace sys {

/// The two steps that put a complete file in place, each a system call
/// relative to an open directory. A test hands in steps that fail.
class PlacingSteps {
public:
    virtual ~PlacingSteps() = default;
    /// renameat(2) of `from` over `to`, both within `directory`.
    virtual Result<void> rename(int directory, const std::string& from, const std::string& to) const = 0;
    /// fsync(2) of the directory, so that a rename in it survives a power cut.
    virtual Result<void> sync_directory(int directory) const = 0;
};

/// The steps as the system takes them.
const PlacingSteps& system_placing_steps();

/// Why a commit failed, and whether the file was in place all the same.
struct CommitFailure {
    bool renamed = false;  // the new file is at the target, but may not be on disk yet
    Error error;
};

/// A file that is to replace `target` once it is complete: written under a
/// hidden, random name beside it (".<name>.<10 of [a-z0-9]>") and renamed
/// over it by `commit`. Until then whatever lies at `target` stays
/// untouched. The pending file is removed when discarded, when released
/// uncommitted, and when a terminating signal that can be caught ends the
/// process (which then ends by that signal as usual). One pending file at
/// a time is covered by the signal handlers.
///
/// Everything happens relative to the target's directory, opened once: a
/// directory path near PATH_MAX still takes a file, and a directory swapped
/// for a link meanwhile cannot redirect the rename. The file is the owner's
/// alone (mode 0600, whatever the umask), made with the file rights of the
/// calling thread (see ActingAs), and carries an exclusive flock
/// from its creation until it is renamed or removed, so a later run can
/// tell a live writer's file from the leftover of a killed one.
class PendingFile {
public:
    /// Removes the leftovers of earlier runs beside `target`, then creates
    /// the pending file exclusively and reserves a first block so a full
    /// disk shows now rather than later. A directory at `target` fails with
    /// EISDIR.
    static Result<PendingFile> create(const Path& target);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    ~PendingFile();

    /// Hands over an open, write-only descriptor; the caller closes it
    /// (after writing it out) before `commit`. The lock stays with this
    /// object until the file is renamed or removed.
    Fd take_fd() { return std::move(fd_); }
    /// The bytes from the file's start claimed on disk at its creation
    /// beyond its size (none where the file system cannot): whoever writes
    /// less than that drops the rest.
    std::uint64_t reserved() const { return reserved_; }

    /// Renames the pending file over the target and syncs the directory, so
    /// that the new report is what a power cut leaves. A failure says
    /// whether the rename was made: if not, the target is as it was and the
    /// file still pending; if so, the new file is in place but a power cut
    /// may yet bring back the old one. Once renamed, `placed_stop_line`
    /// (when given) is published within the same blocked signals: a signal
    /// that came meanwhile is taken as this returns, and must find the stop
    /// line saying that the new file is in place.
    Result<void, CommitFailure> commit(const PlacingSteps& steps = system_placing_steps(),
                                       ReadyStopLine* placed_stop_line = nullptr);
    /// Removes the pending file; the target stays as it was.
    void discard();

private:
    PendingFile(Fd directory, std::string name, std::string target_name, Fd fd, Fd lock)
        : directory_(std::move(directory)),
          name_(std::move(name)),
          target_name_(std::move(target_name)),
          fd_(std::move(fd)),
          lock_(std::move(lock)) {}

    Fd directory_;
    std::string name_;         // within directory_
    std::string target_name_;  // within directory_
    Fd fd_;
    Fd lock_;  // a second descriptor of the file that keeps its flock until the end
    std::uint64_t reserved_ = 0;
    bool pending_ = true;
};

/// Whether `name` is one that PendingFile gives a pending file of a target
/// named `target_name`: "." + target_name + "." + 10 of [a-z0-9].
bool is_pending_name(const std::string& name, const std::string& target_name);

}  // namespace sys
