#include "report/facts/service_journal.h"

#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "checks/product.h"

namespace diagnostic {

std::size_t service_journal(const sys::StreamedRunner& run, const sys::MonotonicClock& clock,
                            std::chrono::milliseconds& budget, const sys::TextSink& write) {
    std::size_t said = 0;
    bool ends_a_line = true;
    const sys::TextSink pass_on = [&](std::string_view piece) {
        if (piece.empty()) return;
        write(piece);
        said += piece.size();
        ends_a_line = piece.back() == '\n';
    };
    // Literals only, so that it can still be said when memory has run short.
    const auto close_with = [&](std::string_view ending) {
        if (!ends_a_line) write("\n");
        write("-- kestrow-diagnostics: ");
        write(ending);
        write(" --\n");
    };
    try {
        const std::vector<std::string> argv = {"journalctl",     "--user", "-u",  SERVICE_UNIT,
                                               "--no-pager",     "--no-hostname",   "-o",
                                               "short-iso-precise", "-n",  std::to_string(JOURNAL_LINES)};
        const sys::BoundedRunner bounded = [&](const std::vector<std::string>& command,
                                               std::chrono::milliseconds limit, std::size_t max_output) {
            return run(command, limit, max_output, pass_on);
        };
        std::chrono::milliseconds limit{};
        const auto answer = run_within(bounded, clock, argv, MAX_JOURNAL_BYTES, budget, limit);
        std::optional<std::string> ending;
        if (!answer)
            ending = "no time was left to ask journalctl";
        else if (answer->too_much)
            ending = "journalctl said more than " + std::to_string(MAX_JOURNAL_BYTES >> 20) + " MiB; the rest is left out";
        else
            ending = answer->failure("journalctl", limit);
        if (ending) close_with(*ending);
    } catch (const std::bad_alloc&) {
        close_with("not enough memory to gather the journal");
    }
    return said;
}

void JournalLineSpotter::feed(std::string_view piece) {
    for (const char c : piece) {
        if (found_) return;
        if (c == '\n') {
            found_ = line_counts();
            start_.clear();
            length_ = 0;
            continue;
        }
        if (start_.size() < 3) start_ += c;
        ++length_;
    }
}

bool holds_journal_lines(std::string_view journal) {
    JournalLineSpotter spotter;
    spotter.feed(journal);
    return spotter.found();
}

}  // namespace diagnostic
