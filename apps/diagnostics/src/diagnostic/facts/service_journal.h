#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "diagnostic/facts/system_facts.h"

namespace diagnostic {

/// The most of the journal that the report takes.
constexpr std::size_t JOURNAL_LINES = 1000;
constexpr std::size_t MAX_JOURNAL_BYTES = 8u << 20;

/// "journal.txt": the last JOURNAL_LINES lines of the unit's user journal
/// (journalctl --user -u kestrow.service --no-pager -o short-iso-precise),
/// byte for byte. When journalctl is missing, fails, takes longer than what
/// is left of `budget` (at most CHILD_TIME_LIMIT) or says more than
/// MAX_JOURNAL_BYTES, it holds what came and one closing line that says so.
std::string service_journal(const BoundedRunner& run, std::chrono::milliseconds& budget);

/// Whether a journal.txt text holds a line of the journal itself: any but
/// the "-- ... --" lines that journalctl ("-- No entries --") and this tool
/// ("-- kestrow-diagnostics: ... --") write about it.
bool holds_journal_lines(std::string_view journal);

}  // namespace diagnostic
