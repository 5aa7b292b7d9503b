/*
 * Checks the verdicts and the text of summary.json with records, results and facts built in
 * memory, so that no archive is packed and no child process runs. Two table tests turn fates,
 * error kinds and journal endings into "fate/reason" strings, the journal ones both from the whole
 * text and through TextTail. Two more call summary_json and parse what it returns: one looks at
 * field order and values, the other dumps the parsed object again and compares the bytes.
 */
#include "report/report_summary.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/facts/service_journal.h"
#include "sys/utf8.h"

#include "bounded_text.h"

namespace diagnostic {
namespace {

// A null reason is spelled out, since building a std::string from a null pointer is undefined; a
// whole entry thus reads "whole/null".
std::string verdict_text(const EntryVerdict& v) { return std::string(v.fate) + "/" + (v.reason ? v.reason : "null"); }

// Every recorded fate and cause, as support's scripts read it.
TEST(ReportSummary, EntryVerdicts) {
    using sys::ErrorKind;
    // The name matters only for a missing file that was not found: under "logs/" that gives
    // "vanished", elsewhere "not-found". With a whole fate the kind is ignored.
    const struct {
        const char* name;
        EntryFate fate;
        ErrorKind kind;
        const char* expected;
    } cases[] = {
        {"logs/a.log", EntryFate::Whole, ErrorKind::Other, "whole/null"},
        {"logs/a.log", EntryFate::Missing, ErrorKind::NotFound, "missing/vanished"},
        {"kestrow.conf", EntryFate::Missing, ErrorKind::NotFound, "missing/not-found"},
        {"db.json", EntryFate::Missing, ErrorKind::NotADirectory, "missing/not-found"},
        {"db.json", EntryFate::Missing, ErrorKind::AccessDenied, "missing/permission-denied"},
        {"db.json", EntryFate::Missing, ErrorKind::Other, "missing/read-error"},
        {"logs/secret.log", EntryFate::Unreadable, ErrorKind::AccessDenied, "empty/permission-denied"},
        {"logs/old", EntryFate::Unreadable, ErrorKind::NotRegular, "empty/not-a-file"},
        {"logs/old", EntryFate::Unreadable, ErrorKind::IsADirectory, "empty/not-a-file"},
        {"logs/bad.log", EntryFate::Unreadable, ErrorKind::Other, "empty/read-error"},
        {"logs/huge.log", EntryFate::Unwritten, ErrorKind::BeyondFormat, "empty/too-large"},
        {"logs/a.log", EntryFate::Unwritten, ErrorKind::NoSpace, "empty/write-error"},
    };
    for (const auto& c : cases) {
        EntryRecord record;
        record.entry_name = c.name;
        record.fate = c.fate;
        record.kind = c.kind;
        EXPECT_EQ(verdict_text(entry_verdict(record)), c.expected) << c.name;
    }
}

// journal.txt is written whole, but what journalctl gave may not be.
TEST(ReportSummary, JournalVerdicts) {
    // Only a last line that starts with the tool's own prefix counts as a failure, so "-- No
    // entries --" stays whole. The same time-out ending gives "cut" after a journal line and
    // "empty" without one.
    const struct {
        std::string journal;
        const char* expected;
    } cases[] = {
        {"2026-12-18T08:49:58 host kestrow-service[812]: stopped\n", "whole/null"},
        {"-- No entries --\n", "whole/null"},
        {"a line\n-- kestrow-diagnostics: journalctl said more than 8 MiB; the rest is left out --\n", "cut/size-bound"},
        {"started\n-- kestrow-diagnostics: journalctl did not finish within 5 s --\n", "cut/timed-out"},
        {"-- kestrow-diagnostics: journalctl did not finish within 5 s --\n", "empty/timed-out"},
        {"-- kestrow-diagnostics: no time was left to ask journalctl --\n", "empty/timed-out"},
        {"-- kestrow-diagnostics: journalctl could not be run: No such file or directory --\n", "empty/not-found"},
        {"-- kestrow-diagnostics: journalctl ended with exit status 1 --\n", "empty/read-error"},
        {"a line\n-- kestrow-diagnostics: journalctl was ended by signal 9 --\n", "cut/read-error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verdict_text(journal_verdict(c.journal, holds_journal_lines(c.journal))), c.expected) << c.journal;
        // Streamed: only its last bytes are kept, however long it was.
        TextTail tail;
        // Fed as one piece of 100001 bytes, this takes the branch of feed that replaces the tail:
        // 511 x's and the newline remain. The single bytes that follow take the other branch, each
        // pushing out the oldest one.
        const std::string before(100000, 'x');
        tail.feed(before + "\n");
        for (const char ch : c.journal) tail.feed(std::string_view(&ch, 1));
        // The bound is kKept in TextTail::feed; the two have to change together.
        EXPECT_LE(tail.text().size(), 512u);
        // Both sides pass true because the x's put a line before every ending; what is compared is
        // whether 512 bytes lead to the same verdict as the full text.
        EXPECT_EQ(verdict_text(journal_verdict(tail.text(), true)),
                  verdict_text(journal_verdict(c.journal, true))) << c.journal;
    }
}

// The object's shape: its fields in order, a failed check's cause with its
// status and proxy, the first check by its label, and text that is not
// UTF-8 mended rather than refused.
TEST(ReportSummary, Shape) {
    std::vector<DiagnosticResult> results;
    // With an empty name, the label is the only text this check can show. No error is set, and its
    // cause is expected to be null below.
    results.emplace_back("");
    results.back().label = "/opt/kestrow/kestrow-diagnostics";
    results.emplace_back("Ping kestrow-service");
    results.back().error = "Failed to ping kestrow-service http://127.0.0.1:24802/ping";
    results.back().cause = "proxy";
    results.back().status = 503;
    results.back().proxy = "127.0.0.1:3128";
    results.emplace_back("Checking db structure for /home/ana/\xFF/db.json");
    // An error without a cause, which the summary reports as "other".
    results.back().error = "x";
    std::vector<EntryRecord> records(2);
    records[0].entry_name = "logs/a.log";
    records[0].bytes = 12;
    records[1].entry_name = "logs/old";
    records[1].fate = EntryFate::Unreadable;
    records[1].kind = sys::ErrorKind::NotRegular;
    records[1].bytes = 99;  // an empty entry holds nothing, whatever was counted
    MachineFacts facts;
    // 20805 days and 30000 seconds after the epoch, hence 08:20:00 UTC on 2026-12-18 below.
    facts.now = 1797582000;
    // The input holds pointers to these locals, so they must outlive the call; the braces follow
    // the field order of SummaryInput.
    const auto text = summary_json({"0.1.0", &results, &records, &facts, {"whole", nullptr}});
    const auto j = nlohmann::json::parse(text);
    std::vector<std::string> keys;
    // Parsed a second time because nlohmann::json sorts its keys by name; only ordered_json keeps
    // the order of the text.
    const auto ordered = nlohmann::ordered_json::parse(text);
    for (const auto& item : ordered.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "tool", "time", "checks", "entries", "facts"}));
    EXPECT_EQ(j["format"], 1);
    EXPECT_EQ(j["time"]["utc"], "2026-12-18T08:20:00Z");
    EXPECT_TRUE(j["time"]["utc_offset"].is_null());
    EXPECT_EQ(j["checks"][0]["label"], "/opt/kestrow/kestrow-diagnostics");
    EXPECT_TRUE(j["checks"][0]["cause"].is_null());
    EXPECT_EQ(j["checks"][1]["cause"], "proxy");
    EXPECT_EQ(j["checks"][1]["status"], 503);
    EXPECT_EQ(j["checks"][1]["proxy"], "127.0.0.1:3128");
    EXPECT_EQ(j["checks"][2]["label"], "Checking db structure for /home/ana/\xEF\xBF\xBD/db.json");
    EXPECT_EQ(j["checks"][2]["cause"], "other");
    // The entry for diagnostic.txt comes first, then the two records, so records[i] is at
    // entries[i + 1]. ASSERT ends the test here rather than let the lines below index past the
    // end.
    ASSERT_EQ(j["entries"].size(), 3u);
    EXPECT_EQ(j["entries"][0]["name"], "diagnostic.txt");
    // The size of diagnostic.txt is not taken from a record: summary_json adds up the lengths of
    // the check lines.
    EXPECT_EQ(j["entries"][0]["bytes"], check_line(results[0].name, results[0]).size() +
                                            check_line(results[1].name, results[1]).size() +
                                            check_line(results[2].name, results[2]).size());
    EXPECT_EQ(j["entries"][1]["bytes"], 12);
    EXPECT_EQ(j["entries"][2]["fate"], "empty");
    EXPECT_EQ(j["entries"][2]["bytes"], 0);
    EXPECT_TRUE(j["facts"]["port_24802"].is_null());
    EXPECT_TRUE(j["facts"]["package"].is_null());
}

// The entries are laid out by hand: byte for byte what the library writes
// for the same object, whatever their names hold (quotes, backslashes,
// control characters, other scripts, bytes that are not UTF-8).
TEST(ReportSummary, EntriesAsTheLibraryWritesThem) {
    std::vector<DiagnosticResult> results;
    results.emplace_back("Checking binary kestrow");
    // The first name goes in through the plain path of put_entry; quotes, backslashes, control
    // bytes, DEL and non-ASCII bytes each force the path through display_text.
    const std::vector<std::string> names = {"logs/a.log", "logs/say \"hi\".log", "logs/back\\slash", "logs/tab\there",
                                            "logs/\x01\x1F\x7F", "logs/caf\xC3\xA9.log", "logs/\xFF\xFE.log",
                                            "journal.txt", "summary.json", "logs/del\x7F.log"};
    std::vector<EntryRecord> records;
    for (const auto& name : names) {
        records.emplace_back();
        records.back().entry_name = name;
        records.back().bytes = 1u << 20;
    }
    // The two changed records cover an entry with a reason and zero bytes; the others stay whole
    // with 1048576 bytes.
    records[2].fate = EntryFate::Missing;
    records[2].kind = sys::ErrorKind::NotFound;
    records[3].fate = EntryFate::Unreadable;
    records[3].kind = sys::ErrorKind::AccessDenied;
    MachineFacts facts;
    facts.now = 1797582000;
    facts.package = "1.2.3";
    // The journal's verdict differs from that of a whole record, so the test can tell which of the
    // two journal.txt received.
    const auto text = summary_json({"0.1.0", &results, &records, &facts, {"cut", "size-bound"}});
    const auto parsed = nlohmann::ordered_json::parse(text);
    // The ordered type is needed here, as sorted keys would change the bytes. dump ends without a
    // newline, while summary_json adds one.
    EXPECT_TRUE(testing_support::same_bytes(
        text, parsed.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n"));
    ASSERT_EQ(parsed["entries"].size(), names.size() + 1);
    // Each name as every message shows it: control bytes and DEL escaped, bad bytes replaced.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(parsed["entries"][i + 1]["name"], sys::display_text(names[i])) << i;
    EXPECT_EQ(parsed["entries"][8]["fate"], "cut");  // journal.txt, as the journal's verdict says
    // This is records[2], whose name begins with "logs/", so not found becomes "vanished".
    EXPECT_EQ(parsed["entries"][3]["reason"], "vanished");
    EXPECT_EQ(parsed["entries"][9]["bytes"], 1u << 20);
    EXPECT_EQ(parsed["facts"]["package"], "1.2.3");
}

}  // namespace
}  // namespace diagnostic
