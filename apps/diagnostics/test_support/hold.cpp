/*
 * Gives tests ways to stop a program or thread at a known step. A gate is a FIFO whose readers
 * block until it is released; the two environment lists make a preloaded library act on one
 * resolved path, so they must be in place when the program starts. The latch does the same between
 * threads of one process.
 */
#include "hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testing_support {

FifoGate::FifoGate(std::string path) : path_(std::move(path)) {
    ::unlink(path_.c_str());  // an earlier gate, released
    if (::mkfifo(path_.c_str(), 0666) != 0) throw std::runtime_error("mkfifo " + path_);
    // Read and write: the open does not wait for a reader, and readers never see an end early.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path_);
}

FifoGate::~FifoGate() {
    if (fd_ >= 0) ::close(fd_);
}

// The rename comes before the write: from then on new readers open the plain file, so the 64 lines
// go only to those already on the FIFO. A second call returns at once, since fd_ is -1.
void FifoGate::release() {
    if (fd_ < 0) return;
    const std::string replacement = path_ + ".open";
    const int file = ::open(replacement.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file >= 0) {
        (void)!::write(file, "\n", 1);
        ::close(file);
    }
    ::rename(replacement.c_str(), path_.c_str());
    // Those that wait already: one line each, more than there can be.
    const std::string lines(64, '\n');
    (void)!::write(fd_, lines.data(), lines.size());
    ::close(fd_);
    fd_ = -1;
}

OpenHold::OpenHold(const std::string& file, const std::string& gate) : gate_(gate) {
    // Resolves symlinks, so the file must exist already; realpath allocates the result, hence the
    // free.
    char* real = ::realpath(file.c_str(), nullptr);
    if (real == nullptr) throw std::runtime_error("realpath " + file);
    file_ = real;
    std::free(real);
}

std::vector<std::string> OpenHold::environment() const {
    // The sanitizers' runtime wants to be first; it is, inside the program.
    return {"LD_PRELOAD=" KESTROW_HOLD_OPEN_LIB, "KESTROW_TEST_HOLD_OPEN=" + file_,
            "KESTROW_TEST_HOLD_GATE=" + gate_.path(), "ASAN_OPTIONS=verify_asan_link_order=0"};
}

SignalAtRename::SignalAtRename(const std::string& file, int signal) : signal_(signal) {
    // Only the directory is resolved, as the file may not exist yet: "out/a.txt" splits into "out"
    // and "a.txt", a bare "a.txt" into "." and itself.
    const auto slash = file.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : file.substr(0, slash);
    char* real = ::realpath(directory.c_str(), nullptr);
    if (real == nullptr) throw std::runtime_error("realpath " + directory);
    file_ = std::string(real) + "/" + file.substr(slash == std::string::npos ? 0 : slash + 1);
    std::free(real);
}

std::vector<std::string> SignalAtRename::environment() const {
    return {"LD_PRELOAD=" KESTROW_HOLD_OPEN_LIB, "KESTROW_TEST_RENAME_OVER=" + file_,
            "KESTROW_TEST_RENAME_SIGNAL=" + std::to_string(signal_), "ASAN_OPTIONS=verify_asan_link_order=0"};
}

void Latch::open() {
    {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its check and its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

bool Latch::wait(int bound_seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once if already open; spurious wakeups don't end the wait.
    return opened_.wait_for(lock, std::chrono::seconds(bound_seconds), [this] { return open_; });
}

}  // namespace testing_support
