#pragma once
// Whole runs in which one step stalls for good, as on a hung file system:
// the test preload library (hold_preload.cpp) makes a readlink or an openat of a path that
// holds KESTROW_STALL_AT wait until a signal ends the process.
#include <chrono>
#include <string>

#include "world.h"

namespace testing_support {

/// Runs the world's program with the step that opens or reads a path
/// holding `stall_at` stalled; a guard of `guard` kills a run that outlives it.
inline ProgramRun run_stalled(const World& world, const std::string& stall_at, std::chrono::seconds guard) {
    RunOptions options;
    options.time_limit = guard;
    // The sanitizers' runtime would refuse a library loaded before it.
    return world.run({}, {"LD_PRELOAD=" KESTROW_STALL_PRELOAD, "KESTROW_STALL_AT=" + stall_at,
                          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"},
                     options);
}

}  // namespace testing_support
