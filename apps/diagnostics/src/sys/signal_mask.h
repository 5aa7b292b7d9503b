#pragma once
#include <signal.h>

namespace sys {

/// Blocks signals for the calling thread while it lives and restores the
/// mask it found on every way out, an exception included.
class BlockedSignals {
public:
    /// Blocks every signal that can be blocked.
    BlockedSignals();
    /// Blocks the signals of `set`.
    explicit BlockedSignals(const sigset_t& set);
    ~BlockedSignals();
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;
    /// The mask found, which comes back on release: what a child started
    /// meanwhile should run with.
    const sigset_t& previous() const { return old_; }

private:
    void block(const sigset_t& set);
    sigset_t old_{};
};

}  // namespace sys
