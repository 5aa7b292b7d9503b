/*
 * Drives run_checks with scripted checks and compares the call order, the exact console text and
 * the returned results. The fakes share one list of calls, which shows that each ran once and in
 * list order. The results then feed failed_checks_summary, once as returned and once rearranged to
 * hold no failure.
 */
#include "run/run.h"

#include <memory>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "console/console.h"
#include "output_capture.h"

namespace diagnostic {
namespace {

/// A check that reports what it was given and counts its runs.
class FakeCheck : public Diagnostic {
public:
    // calls is kept by reference, so the vector must outlive the check; the test declares it
    // before the list, so it is destroyed after it.
    FakeCheck(std::string label, std::string result_name, std::string error, std::vector<std::string>& calls)
        : label_(std::move(label)), result_name_(std::move(result_name)), error_(std::move(error)), calls_(calls) {}
    std::string_view name() const override { return label_; }
    DiagnosticResult run() const override {
        calls_.push_back(label_);
        DiagnosticResult result(result_name_);
        result.error = error_;
        return result;
    }

private:
    std::string label_, result_name_, error_;
    std::vector<std::string>& calls_;
};

TEST(RunChecks, EveryCheckOnceInOrderWithItsLine) {
    std::vector<std::string> calls;
    CheckList checks;
    // The label printed is name(), not the result's name (they differ for the first check).
    checks.push_back({std::make_unique<FakeCheck>("/opt/kd", "", "", calls), "", "own path"});
    checks.push_back({std::make_unique<FakeCheck>("second", "second", "went wrong\n on two lines", calls), "", "second"});
    checks.push_back({std::make_unique<FakeCheck>("third", "third", "", calls), "", "third"});
    testing_support::OutputCapture out;
    Console console(out.file());
    const auto results = run_checks(checks, console);
    EXPECT_EQ(calls, (std::vector<std::string>{"/opt/kd", "second", "third"}));
    // The comparison is exact, so a hint or summary line written to this stream would fail it too.
    EXPECT_EQ(out.text(), "/opt/kd ... OK\n"
                          "second ... FAIL\n Reason: went wrong\n on two lines\n"
                          "third ... OK\n");
    // Ends the test here on a wrong count, since the lines below index up to results[2].
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].name, "");
    EXPECT_EQ(results[1].error, "went wrong\n on two lines");
    EXPECT_EQ(results[2].name, "third");
    EXPECT_EQ(failed_checks_summary(checks, results), "1 of 3 checks failed: second.");
    // The failed second result is swapped for a passed one, leaving three passes for three checks.
    EXPECT_EQ(failed_checks_summary(checks, {results[0], results[0], results[2]}), "All 3 checks passed.");
}

}  // namespace
}  // namespace diagnostic
