#include "report/report_summary.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string_view>

#include <nlohmann/json.hpp>

#include "report/facts/service_journal.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

using json = nlohmann::ordered_json;

json or_null(const std::optional<std::string>& value) { return value ? json(sys::display_text(*value)) : json(nullptr); }

json check_object(const DiagnosticResult& result) {
    json check = {{"label", sys::display_text(result.label.empty() ? result.name : result.label)},
                  {"passed", result.passed()},
                  {"cause", nullptr}};
    if (result.passed()) return check;
    check["cause"] = result.cause.empty() ? std::string("other") : result.cause;
    if (result.status) check["status"] = *result.status;
    if (!result.proxy.empty()) check["proxy"] = sys::display_text(result.proxy);
    return check;
}

/// Appends a JSON string as `dump` writes it: text that needs no escape
/// as it is, anything else through the library.
void put_string(std::string& out, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    });
    if (!plain) {
        out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

/// Whether a name shows as itself and needs no escape as a JSON string:
/// printable ASCII but for the quote and the backslash, as log names are.
bool plain_name(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F && c != '"' && c != '\\';
    });
}

/// Appends one element of "entries" as `dump(2)` lays it out at its depth.
/// A report may hold tens of thousands: no object of the library is made for
/// them, which cost more than all the rest of the summary, and a plain name
/// goes in as it is, without a copy. Fates and reasons are plain words.
void put_entry(std::string& out, const std::string& name, const EntryVerdict& verdict, std::uint64_t bytes) {
    out += "    {\n      \"name\": ";
    if (plain_name(name)) {
        out += '"';
        out += name;
        out += '"';
    } else {
        put_string(out, sys::display_text(name));
    }
    out += ",\n      \"fate\": \"";
    out += verdict.fate;
    if (verdict.reason) {
        out += "\",\n      \"reason\": \"";
        out += verdict.reason;
        out += "\",\n      \"bytes\": ";
    } else {
        out += "\",\n      \"reason\": null,\n      \"bytes\": ";
    }
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, bytes);
    out.append(digits, written.ptr);
    out += "\n    }";
}

json facts_object(const MachineFacts& facts) {
    json out;
    out["time_zone"] = or_null(facts.time_zone);
    out["uptime_seconds"] = facts.uptime_seconds ? json(*facts.uptime_seconds) : json(nullptr);
    out["documents_free_bytes"] = facts.documents_free_bytes ? json(*facts.documents_free_bytes) : json(nullptr);
    out["proxy"] = facts.proxy ? json{{"address", facts.proxy->address.empty() ? json(nullptr)
                                                                              : json(sys::display_text(facts.proxy->address))},
                                      {"exempts_loopback", facts.proxy->exempts_loopback}}
                               : json(nullptr);
    // Something listens, but no process shown to this user holds it: known, not named.
    out["port_24802"] = facts.port_holder
                            ? json{{"pid", facts.port_holder->pid},
                                   {"name", facts.port_holder->command.empty() ? json(nullptr)
                                                                              : json(sys::display_text(facts.port_holder->command))}}
                        : facts.port_listened ? json{{"pid", nullptr}, {"name", nullptr}}
                                              : json(nullptr);
    json programs = json::object();
    for (const auto& program : facts.programs) {
        programs[sys::display_text(program.name)] =
            program.present ? json{{"name", sys::display_text(program.name)},
                                   {"size", program.size},
                                   {"modified", iso8601_utc(program.modified)},
                                   {"sha256", or_null(program.sha256)}}
                            : json(nullptr);
    }
    out["programs"] = programs;
    out["package"] = or_null(facts.package);
    out["journal_read_as_root"] = facts.journal_as_root;
    return out;
}

}  // namespace

EntryVerdict entry_verdict(const EntryRecord& record) {
    const auto kind = record.kind;
    const bool denied = kind == sys::ErrorKind::AccessDenied;
    switch (record.fate) {
        case EntryFate::Whole: return {"whole", nullptr};
        case EntryFate::Missing:
            if (denied) return {"missing", "permission-denied"};
            if (kind == sys::ErrorKind::NotFound || kind == sys::ErrorKind::NotADirectory)
                // A log was listed a moment before: it went away meanwhile.
                return {"missing", is_log_entry(record.entry_name) ? "vanished" : "not-found"};
            return {"missing", "read-error"};
        case EntryFate::Unreadable:
            if (denied) return {"empty", "permission-denied"};
            if (kind == sys::ErrorKind::NotRegular || kind == sys::ErrorKind::IsADirectory) return {"empty", "not-a-file"};
            return {"empty", "read-error"};
        case EntryFate::Unwritten:
            if (kind == sys::ErrorKind::BeyondFormat) return {"empty", "too-large"};
            return {"empty", "write-error"};
    }
    return {"empty", "read-error"};
}

void TextTail::feed(std::string_view piece) {
    constexpr std::size_t kKept = 512;  // this tool's closing line is far shorter
    if (piece.size() >= kKept) {
        tail_.assign(piece.substr(piece.size() - kKept));
        return;
    }
    tail_.append(piece);
    if (tail_.size() > kKept) tail_.erase(0, tail_.size() - kKept);
}

EntryVerdict journal_verdict(std::string_view tail, bool journal_lines) {
    // This tool's own last line says why the journal is not whole.
    std::string_view text(tail);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const auto newline = text.rfind('\n');
    std::string_view ending = newline == std::string_view::npos ? text : text.substr(newline + 1);
    if (ending.substr(0, 24) != "-- kestrow-diagnostics: ") ending = std::string_view();
    const bool lines = journal_lines;
    if (ending.find(" said more than ") != std::string::npos) return {"cut", "size-bound"};
    if (ending.find(" did not finish within ") != std::string::npos || ending.find("no time was left") != std::string::npos)
        return {lines ? "cut" : "empty", "timed-out"};
    if (ending.find(" could not be run") != std::string::npos) return {"empty", "not-found"};
    if (!ending.empty()) return {lines ? "cut" : "empty", "read-error"};
    return {"whole", nullptr};
}

std::string summary_json(const SummaryInput& input) {
    json summary;
    summary["format"] = SUMMARY_FORMAT;
    summary["tool"] = {{"name", "kestrow-diagnostics"}, {"version", input.version}};
    const MachineFacts& facts = *input.facts;
    summary["time"] = {{"utc", iso8601_utc(facts.now)},
                       {"utc_offset", facts.utc_offset ? json(utc_offset_text(*facts.utc_offset)) : json(nullptr)}};
    json checks = json::array();
    std::uint64_t summary_bytes = 0;
    for (const auto& result : *input.results) {
        checks.push_back(check_object(result));
        summary_bytes += check_line(result.name, result).size();
    }
    summary["checks"] = checks;
    // The entries go in by hand where the library put an empty array: the
    // one line at the top level's indent that reads so.
    summary["entries"] = json::array();
    summary["facts"] = facts_object(facts);
    const std::string frame = summary.dump(2, ' ', false, json::error_handler_t::replace);
    constexpr std::string_view kEmptyEntries = "\n  \"entries\": []";
    const auto at = frame.find(kEmptyEntries);
    std::string text;
    // Room for every entry of a plain name at once: one growth of megabytes
    // would copy all that came before.
    constexpr std::size_t kEntryRoom = 160;  // an entry's fixed text, the longest verdict and bytes
    std::size_t room = frame.size() + kEntryRoom;
    for (const auto& record : *input.records) room += kEntryRoom + record.entry_name.size();
    text.reserve(room);
    text.append(frame, 0, at);
    text += "\n  \"entries\": [\n";
    // diagnostic.txt: an archive without it whole is never completed.
    put_entry(text, RESULTS_ENTRY, {"whole", nullptr}, summary_bytes);
    for (const auto& record : *input.records) {
        const auto verdict = record.entry_name == JOURNAL_ENTRY && record.fate == EntryFate::Whole ? input.journal
                                                                                                  : entry_verdict(record);
        text += ",\n";
        put_entry(text, record.entry_name, verdict, record.fate == EntryFate::Whole ? record.bytes : 0);
    }
    text += "\n  ]";
    text.append(frame, at + kEmptyEntries.size(), std::string::npos);
    text += '\n';
    return text;
}

void write_summary_json(const SummaryInput& input, const sys::TextSink& write) {
    std::string text;
    try {
        text = summary_json(input);
    } catch (const std::bad_alloc&) {
        write("{\"format\": 1, \"error\": \"not enough memory to write the summary\"}\n");
        return;
    }
    write(text);
}

}  // namespace diagnostic
