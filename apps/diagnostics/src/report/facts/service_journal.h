#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/facts/system_facts.h"
#include "sys/child_process.h"
#include "sys/monotonic_clock.h"
#include "sys/text.h"

namespace diagnostic {

/// The most of the journal that the report takes.
constexpr std::size_t JOURNAL_LINES = 1000;
constexpr std::size_t MAX_JOURNAL_BYTES = 8u << 20;

/// Writes "journal.txt" to `write` as journalctl says it, so that it is
/// never held whole: the last JOURNAL_LINES lines of the unit's user
/// journal (journalctl --user -u kestrow.service --no-pager --no-hostname
/// -o short-iso-precise), byte for byte. When journalctl is missing, fails,
/// takes longer than what is left of `budget` (at most CHILD_TIME_LIMIT),
/// says more than MAX_JOURNAL_BYTES, ends while something it started keeps
/// its output open, or memory runs short on the way, one closing line after
/// what came says so. The time it took by `clock` is taken from `budget`.
/// Gives how many bytes of the journal itself it wrote.
std::size_t service_journal(const sys::StreamedRunner& run, const sys::MonotonicClock& clock,
                            std::chrono::milliseconds& budget, const sys::TextSink& write);

/// Spots, in a journal.txt text fed to it piece by piece, a line of the
/// journal itself: any but the "-- ... --" lines that journalctl ("-- No
/// entries --") and this tool ("-- kestrow-diagnostics: ... --") write
/// about it. Keeps at most three bytes, however long the text.
class JournalLineSpotter {
public:
    /// Takes the next piece of the text.
    void feed(std::string_view piece);
    /// Whether the text fed so far, taken as ended, holds such a line.
    bool found() const { return found_ || line_counts(); }

private:
    bool line_counts() const { return length_ > 0 && start_ != "-- "; }
    std::string start_;  // the current line's first bytes, up to three
    std::size_t length_ = 0;
    bool found_ = false;
};

/// Whether a whole journal.txt text holds a line of the journal itself.
bool holds_journal_lines(std::string_view journal);

}  // namespace diagnostic
