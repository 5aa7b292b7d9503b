#pragma once
#include <chrono>
#include <functional>

namespace sys {

/// Reads a clock that never goes back. A run reads the steady clock
/// (`steady_now`); a test hands in one of its own, so that what a child
/// took can be told without waiting for it.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

/// The steady clock's time now.
inline std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

}  // namespace sys
