#include "sys/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sys {
namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr off_t kReservedBytes = 4096;

// The pending file's name for the signal handler: a heap copy that the
// handler only reads, published and withdrawn with the signals blocked.
std::atomic<const char*> g_pending_name{nullptr};

void remove_and_reraise(int signal_number) {
    if (const char* name = g_pending_name.load()) ::unlink(name);
    // SA_RESETHAND restored the default action: the process now ends by the
    // same signal, as if it had never been caught.
    ::raise(signal_number);
}

void install_handlers_once() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = remove_and_reraise;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int s : kCleanupSignals) {
            struct sigaction old {};
            // A signal that was ignored when the program started stays ignored.
            if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
            ::sigaction(s, &action, nullptr);
        }
    });
}

/// Blocks the cleanup signals for its lifetime.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kCleanupSignals) sigaddset(&set, s);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

void publish(const Path& name) {
    char* copy = static_cast<char*>(std::malloc(name.size() + 1));
    if (copy != nullptr) std::memcpy(copy, name.c_str(), name.size() + 1);
    g_pending_name.store(copy);
}

void withdraw() { std::free(const_cast<char*>(g_pending_name.exchange(nullptr))); }

std::string random_suffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[10] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 3));
    }
    std::string suffix;
    for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
    return suffix;
}

/// "<dir>/.<name>.<random>" for "<dir>/<name>".
Path sibling_name(const Path& target) {
    const auto slash = target.rfind('/');
    const Path directory = slash == Path::npos ? Path() : target.substr(0, slash + 1);
    const Path name = slash == Path::npos ? target : target.substr(slash + 1);
    return directory + "." + name + "." + random_suffix();
}

}  // namespace

Result<PendingFile> PendingFile::create(const Path& target) {
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return Error::from_os(EISDIR);  // a rename could never replace it
    }
    install_handlers_once();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Path name = sibling_name(target);
        int fd = -1;
        {
            const SignalsBlocked blocked;
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) publish(name);
        }
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Error::from_os(errno);
        }
        PendingFile file(name, target, Fd(fd));
        // Creating an empty file can succeed on a full disk; claiming a block
        // cannot. File systems without fallocate are taken as they come.
        const int reserve = ::fallocate(file.fd_.get(), FALLOC_FL_KEEP_SIZE, 0, kReservedBytes);
        if (reserve != 0 && (errno == ENOSPC || errno == EDQUOT)) {
            return Error::from_os(errno);  // `file` removes itself
        }
        return file;
    }
    return Error::from_os(EEXIST);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)), fd_(std::move(other.fd_)), pending_(other.pending_) {
    other.pending_ = false;
}

PendingFile::~PendingFile() {
    fd_.reset();
    if (pending_) discard();
}

Result<void> PendingFile::commit() {
    if (!pending_) return Error::from_os(ENOENT);
    const SignalsBlocked blocked;
    if (::rename(path_.c_str(), target_.c_str()) != 0) return Error::from_os(errno);
    pending_ = false;
    withdraw();
    return {};
}

void PendingFile::discard() {
    if (!pending_) return;
    const SignalsBlocked blocked;
    ::unlink(path_.c_str());
    pending_ = false;
    withdraw();
}

}  // namespace sys
