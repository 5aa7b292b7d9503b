/*
 * Tests the process check against made-up lists of names, so no real process matters. Each case
 * builds a check, runs it once, and compares the label, the error text and the number of lists
 * taken.
 */
#include "checks/process/process_diagnostic.h"

#include <gtest/gtest.h>

namespace diagnostic {
namespace {

TEST(ProcessDiagnostic, OnlyAnExactCommandNameCounts) {
    using Names = std::vector<std::string>;
    // An empty error means a pass. The last case holds near misses: one letter more, another case,
    // one letter less and a trailing blank.
    struct Case {
        Names running;
        std::string error;
    } cases[] = {
        {{"systemd", "kestrow-core", "bash"}, ""},
        {{"kestrow-core", "kestrow-core"}, ""},  // two of them: one passed result
        {{}, "Process kestrow-core not running"},
        {{"kestrow-cores", "Kestrow-core", "kestrow-cor", "kestrow-core "}, "Process kestrow-core not running"},
    };
    for (const auto& c : cases) {
        int snapshots = 0;
        const ProcessDiagnostic check("kestrow-core", [&] {
            ++snapshots;
            return c.running;
        });
        EXPECT_EQ(check.name(), "Checking process: kestrow-core");
        const auto result = check.run();
        EXPECT_EQ(result.name, "Checking process: kestrow-core");
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(snapshots, 1);  // a fresh snapshot for each run
    }
}

}  // namespace
}  // namespace diagnostic
