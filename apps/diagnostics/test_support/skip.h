#pragma once
// Skipping a test where this machine cannot run it, except in CI, which
// must run every test: there a skip is a failure.
#include <cstdlib>

#include <gtest/gtest.h>

namespace testing_support {

/// Whether CI is set (to anything but the empty text).
inline bool must_run_every_test() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

}  // namespace testing_support

/// Skips the current test with `message`, or fails it when CI is set.
#define KESTROW_SKIP(message)                                                                   \
    do {                                                                                        \
        if (testing_support::must_run_every_test()) FAIL() << "not run, and CI is set: " << message; \
        GTEST_SKIP() << message;                                                                \
    } while (0)
