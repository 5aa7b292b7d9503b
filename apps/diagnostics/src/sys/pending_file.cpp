#include "sys/pending_file.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "sys/directory.h"
#include "sys/file_rights.h"
#include "sys/file_status.h"
#include "sys/signal_mask.h"
#include "sys/signals.h"

namespace sys {
namespace {

constexpr off_t kReservedBytes = 4096;
constexpr std::size_t kSuffixLength = 10;
constexpr char kSuffixLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

/// Blocks the signals whose handlers remove the pending file, for its
/// lifetime, so that the file a handler removes and the one on disk never
/// disagree.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() : blocked_(exit_and_fault_signal_set()) {}

private:
    BlockedSignals blocked_;
};

std::string random_suffix() {
    unsigned char bytes[kSuffixLength] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 3));
    }
    std::string suffix;
    for (unsigned char b : bytes) suffix += kSuffixLetters[b % (sizeof kSuffixLetters - 1)];
    return suffix;
}

/// ".<target>." : what every pending name of `target` starts with.
std::string pending_prefix(const std::string& target_name) { return "." + target_name + "."; }

bool has_pending_form(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kSuffixLength || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

/// Splits "dir/name" into "dir" (or "." for a bare name, "/" at the root) and "name".
void split(const Path& target, Path& directory, std::string& name) {
    const auto slash = target.rfind('/');
    if (slash == Path::npos) {
        directory = ".";
        name = target;
        return;
    }
    directory = slash == 0 ? Path("/") : target.substr(0, slash);
    name = target.substr(slash + 1);
}

class SystemPlacingSteps : public PlacingSteps {
public:
    Result<void> rename(int directory, const std::string& from, const std::string& to) const override {
        if (::renameat(directory, from.c_str(), directory, to.c_str()) != 0) return Error::from_os(errno);
        return {};
    }
    Result<void> sync_directory(int directory) const override {
        // File systems that cannot sync a directory say EINVAL and are taken as they are.
        if (::fsync(directory) != 0 && errno != EINVAL) return Error::from_os(errno);
        return {};
    }
};

}  // namespace

const PlacingSteps& system_placing_steps() {
    static const SystemPlacingSteps steps;
    return steps;
}

bool is_pending_name(const std::string& name, const std::string& target_name) {
    return has_pending_form(name, pending_prefix(target_name));
}

namespace {

/// Hidden siblings of the target that earlier runs left: regular files of
/// the account whose rights this thread has, named as PendingFile names
/// them, whose lock nobody holds.
/// Each is removed; a file whose lock is held (a run writing it), a link
/// and any other name stay. Gives how many were removed.
std::size_t remove_pending_leftovers(const Fd& directory, const std::string& target_name) {
    const auto listing = list_directory(directory);
    if (!listing) return 0;
    const std::string prefix = pending_prefix(target_name);
    std::size_t removed = 0;
    for (const auto& name : listing->names) {
        if (!has_pending_form(name, prefix)) continue;
        struct stat seen {};
        if (::fstatat(directory.get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
            seen.st_uid != file_rights_uid())
            continue;
        const Fd file(::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !same_file(seen, opened)) continue;
        // A lock that is held means a run is writing this file right now.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // The name must still be what is locked, not a file made since.
        struct stat now {};
        if (::fstatat(directory.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, opened)) continue;
        if (::unlinkat(directory.get(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace

Result<PendingFile> PendingFile::create(const Path& target) {
    Path directory_path;
    std::string target_name;
    split(target, directory_path, target_name);
    auto directory = open_directory(directory_path);
    if (!directory) return directory.error();
    const int dir = directory->get();

    struct stat existing {};
    if (::fstatat(dir, target_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(existing.st_mode)) {
        return Error::from_os(EISDIR);  // a rename could never replace it
    }
    (void)remove_pending_leftovers(*directory, target_name);
    const std::string prefix = pending_prefix(target_name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + random_suffix();
        Fd fd;
        {
            const CleanupSignalsBlocked blocked;
            fd.reset(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd.valid()) publish_pending_file(dir, name);
        }
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return Error::from_os(errno);
        }
        Fd lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        PendingFile file(std::move(*directory), name, target_name, std::move(fd), Fd());
        if (!lock.valid()) return Error::from_os(errno);  // `file` removes itself
        file.lock_ = std::move(lock);
        // The owner's alone, whatever the umask: the report holds settings and logs.
        if (::fchmod(file.fd_.get(), 0600) != 0) return Error::from_os(errno);
        // Held until the rename; on a file system without flock the clean-up
        // of leftovers can take no lock either, and leaves them.
        if (::flock(file.lock_.get(), LOCK_EX) == 0) {
            // Another run's clean-up may have taken the file between its
            // creation and the lock: then it is gone, and a new name is due.
            struct stat info {};
            if (::fstat(file.lock_.get(), &info) == 0 && info.st_nlink == 0) {
                file.pending_ = false;
                withdraw_pending_file();
                directory = std::move(file.directory_);
                continue;
            }
        }
        // Creating an empty file can succeed on a full disk; claiming a block
        // cannot. File systems without fallocate are taken as they come.
        const int reserve = ::fallocate(file.fd_.get(), FALLOC_FL_KEEP_SIZE, 0, kReservedBytes);
        if (reserve != 0 && (errno == ENOSPC || errno == EDQUOT)) {
            return Error::from_os(errno);  // `file` removes itself
        }
        if (reserve == 0) file.reserved_ = kReservedBytes;
        return file;
    }
    return Error::from_os(EEXIST);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : directory_(std::move(other.directory_)),
      name_(std::move(other.name_)),
      target_name_(std::move(other.target_name_)),
      fd_(std::move(other.fd_)),
      lock_(std::move(other.lock_)),
      reserved_(other.reserved_),
      pending_(other.pending_) {
    other.pending_ = false;
}

PendingFile::~PendingFile() {
    fd_.reset();
    if (pending_) discard();
}

Result<void, CommitFailure> PendingFile::commit(const PlacingSteps& steps, ReadyStopLine* placed_stop_line) {
    if (!pending_) return CommitFailure{false, Error::from_os(ENOENT)};
    // Given to no one: made with the rights of the account it is for, the
    // file is theirs already, and what root read with its own stays root's.
    const CleanupSignalsBlocked blocked;
    if (auto renamed = steps.rename(directory_.get(), name_, target_name_); !renamed)
        return CommitFailure{false, renamed.error()};
    pending_ = false;
    withdraw_pending_file();
    if (placed_stop_line != nullptr) placed_stop_line->publish();
    lock_.reset();
    // The rename lives in the directory: until the directory is on disk, a
    // power cut may bring back the old report, or none.
    if (auto synced = steps.sync_directory(directory_.get()); !synced) return CommitFailure{true, synced.error()};
    return {};
}

void PendingFile::discard() {
    if (!pending_) return;
    const CleanupSignalsBlocked blocked;
    ::unlinkat(directory_.get(), name_.c_str(), 0);
    pending_ = false;
    withdraw_pending_file();
    lock_.reset();
}

}  // namespace sys
