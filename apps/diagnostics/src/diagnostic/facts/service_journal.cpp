/*
 * Asks journalctl for the unit's latest lines within the shared time budget and returns its
 * output, adding a closing note when the answer is missing, cut off or failed.
 */
#include "diagnostic/facts/service_journal.h"

#include <optional>
#include <utility>
#include <vector>

namespace diagnostic {

std::string service_journal(const BoundedRunner& run, std::chrono::milliseconds& budget) {
    const std::vector<std::string> argv = {"journalctl",  "--user",        "-u", SERVICE_UNIT, "--no-pager",
                                           "-o",          "short-iso-precise", "-n", std::to_string(JOURNAL_LINES)};
    std::chrono::milliseconds limit{};
    auto answer = run_within(run, argv, MAX_JOURNAL_BYTES, budget, limit);
    // No answer means that nothing was run, so the note is the whole text.
    if (!answer) return "-- kestrow-diagnostics: no time was left to ask journalctl --\n";
    std::string text = std::move(answer->output);
    std::optional<std::string> ending;
    if (answer->too_much)
        ending = "journalctl said more than " + std::to_string(MAX_JOURNAL_BYTES >> 20) + " MiB; the rest is left out";
    else
        ending = failure_of("journalctl", *answer, limit);
    if (!ending) return text;
    // Output may stop in mid-line; the added newline keeps the note on a line of its own.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + "-- kestrow-diagnostics: " + *ending + " --\n";
}

}  // namespace diagnostic
