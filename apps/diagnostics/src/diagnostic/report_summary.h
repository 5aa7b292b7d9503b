#pragma once
#include <string>
#include <vector>

#include "diagnostic/diagnostic_result.h"
#include "diagnostic/facts/machine_facts.h"
#include "diagnostic/report/report_archive.h"

namespace diagnostic {

/// The name of the report's last entry, for support's scripts.
constexpr char SUMMARY_ENTRY[] = "summary.json";
/// Raised only when a field of summary.json changes meaning.
constexpr int SUMMARY_FORMAT = 1;

/// What summary.json is made of.
struct SummaryInput {
    std::string version;                           // this tool's
    const std::vector<DiagnosticResult>* results;  // in run order
    const std::vector<EntryRecord>* records;       // every file offered, diagnostic.txt aside
    const MachineFacts* facts;
    std::string journal;                           // journal.txt's text, to tell whether it was cut
};

/// summary.json: one UTF-8 JSON object (format, tool, time, checks,
/// entries, facts), its shape a contract that scripts may rely on. It holds
/// no host name, no other account's path and no credentials.
std::string summary_json(const SummaryInput& input);

/// What an entry's fate is called there: "whole", "cut", "empty", "missing".
struct EntryVerdict {
    const char* fate;
    const char* reason;  // null when whole
};
/// The verdict for a recorded entry.
EntryVerdict entry_verdict(const EntryRecord& record);
/// The verdict for journal.txt's text, written whole: cut at its bound or
/// its time, or empty of journal lines when journalctl failed.
EntryVerdict journal_verdict(const std::string& journal);

}  // namespace diagnostic
