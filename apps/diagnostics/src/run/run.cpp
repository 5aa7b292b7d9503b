/*
 * Runs the listed checks one after another and turns their results into terminal output. Check
 * lines are written as the checks go, while hints and the summary wait until the loop is over,
 * because findings taken together can change the meaning of another. Results stay in the order of
 * the checks, and failed_checks_summary relies on that to pair them by index.
 */
#include "run/run.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "console/advice.h"
#include "console/console.h"
#include "sys/watchdog.h"

namespace diagnostic {
namespace {

// The longest wait of a check is the ping's 30 s; one that goes well past
// it is stuck.
constexpr std::chrono::seconds kCheckAllowance{45};

}  // namespace

// Pairs checks[i] with results[i], stopping at the shorter list so that neither is read past its
// end. With process and ping failed among ten checks it gives "2 of 10 checks failed: process,
// ping."
std::string failed_checks_summary(const CheckList& checks, const std::vector<DiagnosticResult>& results) {
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < checks.size() && i < results.size(); ++i)
        if (!results[i].passed()) failed.push_back(checks[i].short_name);
    if (failed.empty()) return "All " + std::to_string(checks.size()) + " checks passed.";
    std::string text = std::to_string(failed.size()) + " of " + std::to_string(checks.size()) + " checks failed: ";
    for (std::size_t i = 0; i < failed.size(); ++i) text += (i == 0 ? "" : ", ") + failed[i];
    return text + ".";
}

std::vector<DiagnosticResult> run_checks(const CheckList& checks, Console& console, const PortOwners& port_owners) {
    std::vector<DiagnosticResult> results;
    results.reserve(checks.size());
    for (const auto& listed : checks) {
        const auto label = listed.check->name();
        // Line-buffered: the label shows together with its result.
        console.write(label_line(std::string(label)));
        // Set anew for each check, so the allowance covers one check and not the whole list.
        sys::watch_step("running the " + listed.short_name + " check", kCheckAllowance);
        console.begin(listed.waiting_for, listed.waiting_limit);
        DiagnosticResult result = listed.check->run();
        console.end();
        result.label = std::string(label);
        console.write(text_form(result));
        results.push_back(std::move(result));
    }
    // Finds the first failed result with this finding, or gives results.end(). The iterator points
    // into results itself, so writing through it below changes what is hinted and returned.
    const auto is = [&results](Finding finding) {
        return std::find_if(results.begin(), results.end(), [finding](const DiagnosticResult& r) {
            return !r.passed() && r.finding == finding;
        });
    };
    // The answer cannot be the service's: the checks say it does not run.
    if (const auto answered = is(Finding::PingAnswered); answered != results.end() &&
                                                         is(Finding::ProcessMissing) != results.end() &&
                                                         (is(Finding::UnitDown) != results.end() ||
                                                          is(Finding::UnitMissing) != results.end())) {
        answered->hint = port_taken_hint(port_owners ? port_owners() : sys::loopback_listeners(SERVICE_PORT),
                                         SERVICE_PORT);
        // Must come before the hint loop, which takes the topic from the finding.
        answered->finding = Finding::PortTaken;
    }
    for (const auto& result : results)
        if (!result.passed()) console.hint(result.hint, topic_of(result.finding));
    console.hint(not_installed_hint(results), Topic::NotInstalled);
    console.summary(failed_checks_summary(checks, results));
    return results;
}

}  // namespace diagnostic
