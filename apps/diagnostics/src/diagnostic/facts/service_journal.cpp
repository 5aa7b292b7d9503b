#include "diagnostic/facts/service_journal.h"

#include <vector>

namespace diagnostic {

std::string service_journal(const BoundedRunner& run, std::chrono::milliseconds& budget) {
    const std::vector<std::string> argv = {"journalctl",  "--user",        "-u", SERVICE_UNIT, "--no-pager",
                                           "-o",          "short-iso-precise", "-n", std::to_string(JOURNAL_LINES)};
    std::chrono::milliseconds limit{};
    auto answer = run_within(run, argv, MAX_JOURNAL_BYTES, budget, limit);
    if (!answer) return "-- kestrow-diagnostics: no time was left to ask journalctl --\n";
    std::string text = std::move(answer->output);
    std::optional<std::string> ending;
    if (answer->too_much)
        ending = "journalctl said more than " + std::to_string(MAX_JOURNAL_BYTES >> 20) + " MiB; the rest is left out";
    else
        ending = failure_of("journalctl", *answer, limit);
    if (!ending) return text;
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + "-- kestrow-diagnostics: " + *ending + " --\n";
}

bool holds_journal_lines(std::string_view journal) {
    for (std::size_t at = 0; at < journal.size();) {
        auto end = journal.find('\n', at);
        if (end == std::string_view::npos) end = journal.size();
        const std::string_view line = journal.substr(at, end - at);
        if (!line.empty() && line.substr(0, 3) != "-- ") return true;
        at = end + 1;
    }
    return false;
}

}  // namespace diagnostic
