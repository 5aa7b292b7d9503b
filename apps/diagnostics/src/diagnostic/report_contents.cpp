/*
 * Sorts the records of the report's entries into logs, settings and the tool's own files, then
 * words the outcome for the person at the terminal. sort_contents comes first, since closing_line
 * and left_out_hints both read the ReportContents it builds. closing_line takes its verdict from
 * is_complete and joins one phrase each for logs, settings and own files, while left_out_hints
 * explains the logs that could not be read and what to do about them. The helpers hand around
 * pointers into the vectors of that ReportContents, so it must not change while they are in use.
 */
#include "diagnostic/report_contents.h"

#include <algorithm>

#include "diagnostic/hint_text.h"
#include "diagnostic/status_text.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

constexpr std::size_t kNamesShown = 3;
// Most mail servers refuse attachments above 20 to 25 MiB.
constexpr std::uint64_t kLargestForMail = 20u << 20;

/// The file names of `records` (entry names without "logs/"), the first
/// few, then how many more.
std::string names_of(const std::vector<const EntryRecord*>& records) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < records.size() && i < kNamesShown; ++i) {
        const std::string& entry = records[i]->entry_name;
        // rfind with position 0 matches at the start of the name only, so "logs/a.log" becomes
        // "a.log" while a "logs/" further in is kept.
        names.push_back(sys::display_text(entry.rfind("logs/", 0) == 0 ? entry.substr(5) : entry));
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
    // Five records give "a, b, c and 2 more"; exactly three give no tail.
    if (records.size() > kNamesShown) text += " and " + std::to_string(records.size() - kNamesShown) + " more";
    return text;
}

/// " (a; b)" for what was left out and why; nothing when nothing was.
std::string in_parentheses(const std::vector<std::string>& parts) {
    if (parts.empty()) return std::string();
    std::string text = " (";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : "; ") + parts[i];
    return text + ")";
}

// The pointers refer into `records`, in its order, so that vector must outlive them and not grow
// meanwhile.
std::vector<const EntryRecord*> with_fate(const std::vector<EntryRecord>& records, EntryFate fate) {
    std::vector<const EntryRecord*> found;
    for (const auto& r : records)
        if (r.fate == fate) found.push_back(&r);
    return found;
}

// Returns the first match, or null when no record has that name; both callers treat null like a
// missing file.
const EntryRecord* named(const std::vector<EntryRecord>& records, const std::string& name) {
    for (const auto& r : records)
        if (r.entry_name == name) return &r;
    return nullptr;
}

std::string logs_part(const ReportContents& c) {
    // Tested before the empty check: a directory that could not be read may leave no logs either,
    // and would then be called empty.
    if (c.log_directory_error)
        return c.log_directory_error->missing() ? "no logs (there is no log directory)"
                                                : "no logs (the log directory could not be read)";
    if (c.logs.empty()) return "no logs (the log directory is empty)";
    const auto whole = with_fate(c.logs, EntryFate::Whole);
    // Five logs, one vanished and one unreadable, give "3 of 5 logs (1 vanished: a.log; 1 could
    // not be read: b.log)". The second number counts vanished logs too.
    std::string text = std::to_string(whole.size()) + " of " + std::to_string(c.logs.size()) +
                       (c.logs.size() == 1 ? " log" : " logs");
    std::vector<std::string> why;
    // A fate other than Whole needs a pair here, or its logs would lower the first number with no
    // reason given.
    for (const auto& [fate, words] : {std::pair{EntryFate::Missing, "vanished"},
                                      std::pair{EntryFate::Unreadable, "could not be read"},
                                      std::pair{EntryFate::Unwritten, "could not be written"}}) {
        const auto these = with_fate(c.logs, fate);
        if (!these.empty()) why.push_back(std::to_string(these.size()) + " " + words + ": " + names_of(these));
    }
    return text + in_parentheses(why);
}

// Walks the fixed names and not the records, so a file without a record is still told as absent.
// With db.json whole, no local.json and an unreadable kestrow.conf, the parts are "db.json" and "
// (no local.json; kestrow.conf could not be read)".
std::string settings_part(const ReportContents& c) {
    std::vector<std::string> in, out;
    for (const char* name : {"db.json", "local.json", "kestrow.conf"}) {
        const EntryRecord* r = named(c.settings, name);
        if (r != nullptr && r->fate == EntryFate::Whole)
            in.push_back(name);
        else if (r == nullptr || r->fate == EntryFate::Missing)
            out.push_back(std::string("no ") + name);
        else
            out.push_back(std::string(name) + (r->fate == EntryFate::Unreadable ? " could not be read" : " could not be written"));
    }
    return (in.empty() ? std::string("no settings files") : joined(in)) + in_parentheses(out);
}

std::string own_part(const ReportContents& c) {
    std::vector<std::string> failed;
    // Any fate but Whole is worded as a failed write here; the phrase does not tell the fates
    // apart as those for logs and settings do.
    for (const auto& r : c.own)
        if (r.fate != EntryFate::Whole) failed.push_back(r.entry_name);
    if (failed.empty()) return "facts about this system and the service's journal";
    return "facts about this system and the service's journal (" + joined(failed) + " could not be written)";
}

}  // namespace

// Goes by the entry name alone: the "logs/" prefix first, then two fixed names, and whatever
// remains counts as settings. A new entry of the tool's own must be added to the middle test, or
// it lands among the settings, where is_complete and settings_part look up three names only and
// would pass over its failure. Records keep their order within each group.
ReportContents sort_contents(const std::vector<EntryRecord>& records, const sys::Path& log_directory,
                             std::optional<sys::Error> log_directory_error) {
    ReportContents c;
    c.log_directory = log_directory;
    c.log_directory_error = std::move(log_directory_error);
    for (const auto& r : records) {
        if (r.entry_name.rfind("logs/", 0) == 0)
            c.logs.push_back(r);
        else if (r.entry_name == "system.txt" || r.entry_name == "journal.txt")
            c.own.push_back(r);
        else
            c.settings.push_back(r);
    }
    return c;
}

// An empty log directory still counts as complete, but one that could not be read does not. The
// settings files are looked up by name, so a required one without a record makes the report
// incomplete, just like one recorded as missing.
bool is_complete(const ReportContents& c) {
    if (c.log_directory_error) return false;
    for (const auto& r : c.logs)
        if (r.fate != EntryFate::Whole) return false;
    for (const auto& r : c.own)
        if (r.fate != EntryFate::Whole) return false;
    for (const char* name : {"db.json", "local.json", "kestrow.conf"}) {
        const EntryRecord* r = named(c.settings, name);
        // This file may be absent, but if it is there it must be whole: an unreadable or unwritten
        // one still makes the report incomplete.
        const bool optional = std::string(name) == "kestrow.conf";
        if (r == nullptr || r->fate == EntryFate::Missing) {
            if (!optional) return false;
        } else if (r->fate != EntryFate::Whole) {
            return false;
        }
    }
    return true;
}

std::string closing_line(const sys::Path& path, std::optional<std::uint64_t> size, const ReportContents& contents) {
    const bool complete = is_complete(contents);
    std::string text = complete ? "The report is ready" : "The report is incomplete";
    if (size) text += " (" + human_size(*size) + ")";
    text += ". It holds " + logs_part(contents) + ", " + settings_part(contents) + ", " + own_part(contents) +
            ". Send " + whole(shell_word_for_path(path)) + " to Kestrow support" + (complete ? "" : " even so");
    // Strictly above, so a report of exactly 20 MiB gets no warning. Without a size, both the
    // figure and this note are left out.
    if (size && *size > kLargestForMail)
        text += " (at " + human_size(*size) + " it is too large for most e-mail: ask them where to upload it)";
    return text + "; this tool sends nothing itself. It holds what is private: your settings, logs, paths with your "
                  "user name and the service's journal.";
}

std::vector<std::string> left_out_hints(const ReportContents& c) {
    std::vector<std::string> hints;
    // The same directory in two spellings: `dir` is text to read, `dir_word` goes into the
    // commands, where a space in the plain path would split it into two arguments.
    const std::string dir = whole(sys::display_text(c.log_directory));
    const std::string dir_word = shell_word_for_path(c.log_directory);
    if (c.log_directory_error) {
        const auto& error = *c.log_directory_error;
        if (error.missing())
            hints.push_back("Hint: there is no log directory " + dir + ", so the report holds no logs. Kestrow "
                            "writes them there once it has run for this user; if it has run, its logs lie elsewhere.");
        else if (error.kind == sys::ErrorKind::AccessDenied)
            hints.push_back("Hint: you may not read the log directory " + dir + " (" + error.reason() +
                            "), so the report holds no logs. Make it yours: " + whole("sudo chown -R \"$USER\" " + dir_word) +
                            ", and run again.");
        else
            hints.push_back("Hint: the log directory " + dir + " could not be read (" + error.reason() +
                            "), so the report holds no logs. Run again; if it says so again, send the logs by hand.");
        // The directory error explains every absent log at once, so no hints on single logs follow
        // it.
        return hints;
    }
    std::vector<const EntryRecord*> denied, locked, not_files, other;  // locked: yours, but not readable
    // Only unreadable logs get a hint here; vanished and unwritten ones show up in the closing
    // line's counts. Each of the four groups adds at most one hint, however many logs it holds.
    for (const auto& r : c.logs) {
        if (r.fate != EntryFate::Unreadable) continue;
        // Ownership decides the remedy: chmod is enough for a log that is already the user's,
        // while another user's log needs chown through sudo.
        if (r.kind == sys::ErrorKind::AccessDenied)
            (r.yours ? locked : denied).push_back(&r);
        else if (r.kind == sys::ErrorKind::NotRegular)
            not_files.push_back(&r);
        else
            other.push_back(&r);
    }
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (!denied.empty())
        hints.push_back("Hint: you may not read " + count(denied.size(), "log", "logs") + " in " + dir + " (" +
                        names_of(denied) + "), so " + (denied.size() == 1 ? "it is" : "they are") +
                        " empty in the report: " + (denied.size() == 1 ? "it belongs" : "they belong") +
                        " to another user, often root when Kestrow ran through sudo. Make " +
                        (denied.size() == 1 ? "it" : "them") + " yours (" +
                        whole("sudo chown \"$USER\" " + dir_word + "/*") + ") and run again.");
    if (!locked.empty()) {
        const bool one = locked.size() == 1;
        hints.push_back("Hint: you may not read " + count(locked.size(), "log", "logs") + " in " + dir + " (" +
                        names_of(locked) + "), though " + (one ? "it is yours, it is set to be unreadable (its mode)"
                                                            : "they are yours, they are set to be unreadable (their "
                                                              "modes)") + ", so " + (one ? "it is" : "they are") + " empty in the "
                        "report. Let yourself read " + (one ? "it" : "them") + " (" +
                        whole("chmod u+r " + dir_word + "/*") +
                        ") and run again.");
    }
    // Running again would not turn these into files, so this hint offers sending by hand straight
    // away, unlike the next one.
    if (!not_files.empty())
        hints.push_back("Hint: " + count(not_files.size(), "entry", "entries") + " of " + dir + " " +
                        (not_files.size() == 1 ? "is" : "are") + " not a file (" + names_of(not_files) +
                        "): the report holds an empty entry for " + (not_files.size() == 1 ? "it" : "each") + ". If " +
                        (not_files.size() == 1 ? "it holds" : "they hold") +
                        " logs support needs, send them by hand.");
    if (!other.empty())
        hints.push_back("Hint: " + count(other.size(), "log", "logs") + " in " + dir + " could not be read (" +
                        names_of(other) + "). Run again; if it says so again, send " +
                        (other.size() == 1 ? "it" : "them") + " by hand.");
    return hints;
}

}  // namespace diagnostic
