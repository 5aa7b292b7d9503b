#pragma once
// Ways for a test to hold the program at a chosen step until it has seen
// what it waits for, so that no test depends on how fast the machine is.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

/// A FIFO that a fake program reads a line from (`read _ < path`): it
/// waits there until `release`. The test keeps the FIFO open for writing,
/// so the reader's open never blocks and only its read waits; once
/// released, a plain file of lines takes the FIFO's place, so that later
/// readers go on at once however many there are.
class FifoGate {
public:
    explicit FifoGate(std::string path);
    ~FifoGate();
    FifoGate(const FifoGate&) = delete;
    FifoGate& operator=(const FifoGate&) = delete;
    const std::string& path() const { return path_; }
    /// Lets every reader, now and later, go on.
    void release();

private:
    std::string path_;
    int fd_ = -1;
};

/// Holds a program at its open of `file` until `release`: `environment`
/// gives what its run must add to its environment (a library preloaded
/// into it, and where to wait). Only the first open of the file waits.
class OpenHold {
public:
    /// `gate` is a path for the FIFO it waits at.
    OpenHold(const std::string& file, const std::string& gate);
    std::vector<std::string> environment() const;
    void release() { gate_.release(); }

private:
    std::string file_;
    FifoGate gate_;
};

/// Sends a program `signal` from inside its first rename over `file`, just
/// before the rename is made: a signal that comes while the file is put in
/// place, however fast the rename. `environment` gives what its run must
/// add to its environment. `file` need not be there yet; its directory must.
class SignalAtRename {
public:
    SignalAtRename(const std::string& file, int signal);
    std::vector<std::string> environment() const;

private:
    std::string file_;
    int signal_;
};

/// A latch for a server thread: `wait` returns once `open` was called, or
/// after a bound, so that a failed test cannot hang its server.
class Latch {
public:
    void open();
    /// Whether it was opened (false: the bound passed first).
    bool wait(int bound_seconds = 25);

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

}  // namespace testing_support
