#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "checks/diagnostic_result.h"
#include "report/entry_names.h"
#include "report/facts/machine_facts.h"
#include "report/report_archive.h"
#include "sys/text.h"

namespace diagnostic {

/// Raised only when a field of summary.json changes meaning.
constexpr int SUMMARY_FORMAT = 1;

/// What an entry's fate is called there: "whole", "cut", "empty", "missing".
struct EntryVerdict {
    const char* fate;
    const char* reason;  // null when whole
};

/// What summary.json is made of.
struct SummaryInput {
    std::string version;                           // this tool's
    const std::vector<DiagnosticResult>* results;  // in run order
    const std::vector<EntryRecord>* records;       // every file offered, diagnostic.txt aside
    const MachineFacts* facts;
    EntryVerdict journal;                          // what journal.txt holds of the journal
};

/// summary.json: one UTF-8 JSON object (format, tool, time, checks,
/// entries, facts), its shape a contract that scripts may rely on. It holds
/// no host name, no other account's path and no credentials.
std::string summary_json(const SummaryInput& input);

/// Writes summary_json to `write`; should memory run short on the way, a
/// short object that says so instead ({"format": 1, "error": ...}).
void write_summary_json(const SummaryInput& input, const sys::TextSink& write);

/// The verdict for a recorded entry.
EntryVerdict entry_verdict(const EntryRecord& record);
/// The verdict for journal.txt, written whole, from its last bytes and
/// whether it holds a line of the journal: cut at its bound or its time,
/// or empty of journal lines when journalctl failed.
EntryVerdict journal_verdict(std::string_view tail, bool journal_lines);

/// The last bytes of a text fed piece by piece: enough for its last line
/// when that is one of this tool's own.
class TextTail {
public:
    /// Takes the next piece of the text, keeping only its last bytes.
    void feed(std::string_view piece);
    /// The last bytes fed.
    const std::string& text() const { return tail_; }

private:
    std::string tail_;
};

}  // namespace diagnostic
