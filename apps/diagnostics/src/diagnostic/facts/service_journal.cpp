#include "diagnostic/facts/service_journal.h"

#include <algorithm>
#include <vector>

namespace diagnostic {

std::string service_journal(const BoundedRunner& run, std::chrono::milliseconds& budget) {
    const std::vector<std::string> argv = {"journalctl",  "--user",        "-u", SERVICE_UNIT, "--no-pager",
                                           "-o",          "short-iso-precise", "-n", std::to_string(JOURNAL_LINES)};
    const auto limit = std::min(CHILD_TIME_LIMIT, budget);
    if (limit.count() <= 0) return "-- kestrow-diagnostics: no time was left to ask journalctl --\n";
    const auto started = std::chrono::steady_clock::now();
    sys::BoundedRun answer = run(argv, limit, MAX_JOURNAL_BYTES);
    budget -= std::min(budget, std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - started));
    std::string text = std::move(answer.output);
    std::optional<std::string> ending;
    if (answer.too_much)
        ending = "journalctl said more than " + std::to_string(MAX_JOURNAL_BYTES >> 20) + " MiB; the rest is left out";
    else
        ending = failure_of("journalctl", answer, limit);
    if (!ending) return text;
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + "-- kestrow-diagnostics: " + *ending + " --\n";
}

}  // namespace diagnostic
