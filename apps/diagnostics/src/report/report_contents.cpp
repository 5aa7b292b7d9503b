/*
 * Turns the records of what became of each file meant for a diagnostic report into the words shown
 * to the person who ran the tool. sort_contents first splits the flat list of records into logs,
 * the tool's own entries and settings. closing_line then builds one paragraph from that split,
 * with is_complete choosing between "ready" and "incomplete", while left_out_hints explains how to
 * get at logs that were left out. The helpers pass around pointers into the vectors of
 * ReportContents, so those vectors must not change while a text is being built.
 */
#include "report/report_contents.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "checks/hint_text.h"
#include "checks/product.h"
#include "console/status_text.h"
#include "report/entry_names.h"
#include "sys/text.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

// A list of five names reads "a, b, c and 2 more"; exactly three are listed without a tail.
constexpr std::size_t kNamesShown = 3;
// Most mail servers refuse attachments above 20 to 25 MiB.
constexpr std::uint64_t kLargestForMail = 20u << 20;

/// The file names of `records` (entry names without "logs/"), the first
/// few, then how many more.
std::string names_of(const std::vector<const EntryRecord*>& records) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < records.size() && i < kNamesShown; ++i) {
        const std::string& entry = records[i]->entry_name;
        names.push_back(sys::display_text(std::string(log_file_name(entry))));
    }
    std::string text = sys::join(names, ", ");
    if (records.size() > kNamesShown) text += " and " + std::to_string(records.size() - kNamesShown) + " more";
    return text;
}

/// The words about `n` things, chosen by their number: one, or another number.
struct Counted {
    std::size_t n;
    /// `one` for a single thing, `many` otherwise.
    const char* say(const char* one, const char* many) const { return n == 1 ? one : many; }
    /// The number and its noun: "1 log", "3 logs".
    std::string noun(const char* one, const char* many) const { return std::to_string(n) + " " + say(one, many); }
};

/// " (a; b)" for what was left out and why; nothing when nothing was.
std::string in_parentheses(const std::vector<std::string>& parts) {
    if (parts.empty()) return std::string();
    return " (" + sys::join(parts, "; ") + ")";
}

// The pointers refer to elements of `records`, in their order there, and are valid only as long as
// that vector is neither changed nor destroyed.
std::vector<const EntryRecord*> with_fate(const std::vector<EntryRecord>& records, EntryFate fate) {
    std::vector<const EntryRecord*> found;
    for (const auto& r : records)
        if (r.fate == fate) found.push_back(&r);
    return found;
}

/// Whether a missing entry's path is there to see, but its status could not
/// be had: a link loop, a name too long, a directory that may not be searched.
bool unreachable(const EntryRecord& r) {
    // The kind of error counts only for a Missing entry. NotFound and NotADirectory mean that
    // nothing is there; any other kind leaves open whether the file exists.
    return r.fate == EntryFate::Missing && r.kind != sys::ErrorKind::NotFound && r.kind != sys::ErrorKind::NotADirectory;
}

/// The missing entries of `records` that are gone, or those that cannot be reached.
std::vector<const EntryRecord*> missing(const std::vector<EntryRecord>& records, bool reached) {
    // With `reached` true this picks the entries that are gone, with false those that
    // unreachable() accepts. The two calls split the Missing entries with no overlap, so an entry
    // is not counted under both reasons.
    std::vector<const EntryRecord*> found;
    for (const auto& r : records)
        if (r.fate == EntryFate::Missing && unreachable(r) != reached) found.push_back(&r);
    return found;
}

// Gives the first match, or null when no record has that name; callers must check for null, since
// a settings file may have no record at all.
const EntryRecord* named(const std::vector<EntryRecord>& records, const std::string& name) {
    for (const auto& r : records)
        if (r.entry_name == name) return &r;
    return nullptr;
}

// An error on the directory is told first, so that an empty list is called "empty" only when the
// directory could be read. With five logs, one gone and one unreadable, the result is "3 of 5 logs
// (1 vanished: a.log; 1 could not be read: b.log)".
std::string logs_part(const ReportContents& c) {
    if (c.log_directory_error)
        return c.log_directory_error->missing() ? "no logs (there is no log directory)"
                                                : "no logs (the log directory could not be read)";
    if (c.logs.empty()) return "no logs (the log directory is empty)";
    const auto whole = with_fate(c.logs, EntryFate::Whole);
    std::string text = std::to_string(whole.size()) + " of " + Counted{c.logs.size()}.noun("log", "logs");
    std::vector<std::string> why;
    // Adds a reason only if it applies to some log, so a report with all its logs gets no
    // parentheses.
    const auto say = [&why](const std::vector<const EntryRecord*>& these, const char* words) {
        if (!these.empty()) why.push_back(std::to_string(these.size()) + " " + words + ": " + names_of(these));
    };
    say(missing(c.logs, true), "vanished");
    say(missing(c.logs, false), "could not be reached");
    say(with_fate(c.logs, EntryFate::Unreadable), "could not be read");
    say(with_fate(c.logs, EntryFate::Unwritten), "could not be written");
    return text + in_parentheses(why);
}

// Goes through SETTINGS_FILES rather than the records, so a file without a record is still named,
// as "no" and its name, just like one whose fate is Missing. The optional file is named here too
// when absent, although is_complete does not mind that.
std::string settings_part(const ReportContents& c) {
    std::vector<std::string> in, out;
    for (const char* name : SETTINGS_FILES) {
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

// An own entry that is not Whole is told as "could not be written", whatever its fate. The words
// about the journal depend on journal_lines alone, so journal.txt can be named as failed next to
// them.
std::string own_part(const ReportContents& c) {
    std::vector<std::string> failed;
    for (const auto& r : c.own)
        if (r.fate != EntryFate::Whole) failed.push_back(r.entry_name);
    // journal.txt counts only with lines of the journal in it, not with a
    // line that says journalctl is missing, failed or found none.
    std::string text = c.journal_lines ? "facts about this system and the service's journal"
                                       : "facts about this system, but no lines of the service's journal";
    if (failed.empty()) return text;
    return text + " (" + joined(failed) + " could not be written)";
}

}  // namespace

// Leaves journal_lines and read_as unset: the caller has to fill them in before closing_line and
// left_out_hints, which choose their words by them.
ReportContents sort_contents(std::vector<EntryRecord> records, const sys::Path& log_directory,
                             std::optional<sys::Error> log_directory_error) {
    ReportContents c;
    c.log_directory = log_directory;
    c.log_directory_error = std::move(log_directory_error);
    // The logs are nearly all of them: room for all at once.
    c.logs.reserve(records.size());
    // Each name is tested before its record is moved away, and order is kept within each group.
    // What is neither a log nor an own entry lands in settings; if its name is not in
    // SETTINGS_FILES, is_complete and settings_part pass over it.
    for (auto& r : records) {
        if (is_log_entry(r.entry_name))
            c.logs.push_back(std::move(r));
        else if (is_own_entry(r.entry_name))
            c.own.push_back(std::move(r));
        else
            c.settings.push_back(std::move(r));
    }
    return c;
}

// An empty log directory that could be read still counts as complete, and so does a journal
// without lines. What counts against it is a log directory error, a log or own entry that is not
// Whole, or a settings file that fails the test below.
bool is_complete(const ReportContents& c) {
    if (c.log_directory_error) return false;
    for (const auto& r : c.logs)
        if (r.fate != EntryFate::Whole) return false;
    for (const auto& r : c.own)
        if (r.fate != EntryFate::Whole) return false;
    for (const char* name : SETTINGS_FILES) {
        const EntryRecord* r = named(c.settings, name);
        // Compared as string_view, so that the characters decide and not the addresses of the two
        // strings.
        const bool optional = std::string_view(name) == OPTIONAL_SETTINGS;
        // The optional file may be absent, but if it is there and could not be read or written,
        // the report is incomplete like for any other file.
        if (r == nullptr || r->fate == EntryFate::Missing) {
            if (!optional) return false;
        } else if (r->fate != EntryFate::Whole) {
            return false;
        }
    }
    return true;
}

namespace {

/// What of the person's own the report holds: only what it does hold.
std::string private_part(const ReportContents& contents) {
    const auto any_whole = [](const std::vector<EntryRecord>& records) {
        return std::any_of(records.begin(), records.end(), [](const EntryRecord& r) { return r.fate == EntryFate::Whole; });
    };
    std::vector<std::string> parts;
    if (any_whole(contents.settings)) parts.push_back("your settings");
    if (any_whole(contents.logs)) parts.push_back("logs");
    // Added without a condition, so the list is never empty and the closing sentence always has
    // something to name.
    parts.push_back("paths with your user name");
    // journal_lines alone is not enough: the lines may have been gathered while the entry failed
    // to be written, and then the report does not hold them.
    const bool journal_whole = std::any_of(contents.own.begin(), contents.own.end(), [](const EntryRecord& r) {
        return r.entry_name == JOURNAL_ENTRY && r.fate == EntryFate::Whole;
    });
    if (contents.journal_lines && journal_whole) parts.push_back("the service's journal");
    return joined(parts);
}

}  // namespace

// Without a size, both the figure after the first words and the advice about e-mail are left out.
// An incomplete report is still to be sent, hence "even so".
std::string closing_line(const sys::Path& path, std::optional<std::uint64_t> size, const ReportContents& contents) {
    const bool complete = is_complete(contents);
    std::string text = complete ? "The report is ready" : "The report is incomplete";
    if (size) text += " (" + human_size(*size) + ")";
    text += ". It holds " + logs_part(contents) + ", " + settings_part(contents) + ", " + own_part(contents) +
            ". Send " + whole(shell_word_for_path(path)) + " to Kestrow support" + (complete ? "" : " even so");
    // The limit itself still passes: 20971520 bytes get no warning, one byte more does.
    if (size && *size > kLargestForMail)
        text += " (at " + human_size(*size) + " it is too large for most e-mail: ask them where to upload it)";
    return text + "; this tool sends nothing itself. It holds what is private: " + private_part(contents) + ".";
}

// Gives hints about logs only, in a fixed order and at most one for each cause. Logs that vanished
// or could not be written get none; closing_line does count them.
std::vector<std::string> left_out_hints(const ReportContents& c) {
    std::vector<std::string> hints;
    // `dir` is for reading in a sentence, `dir_word` for pasting into a shell command; they are
    // not interchangeable.
    const std::string dir = whole(sys::display_text(c.log_directory));
    const std::string dir_word = shell_word_for_path(c.log_directory);
    if (c.log_directory_error) {
        const auto& error = *c.log_directory_error;
        if (error.missing())
            hints.push_back("Hint: there is no log directory " + dir + ", so the report holds no logs. Kestrow "
                            "writes them there once it has run for this user; if it has run, its logs lie elsewhere.");
        else if (error.kind == sys::ErrorKind::AccessDenied)
            hints.push_back("Hint: you may not read the log directory " + dir + " (" + error.reason() +
                            "), so the report holds no logs. Make it yours: " + whole("sudo chown -R \"$USER\" " + directory_word(c.log_directory)) +
                            ", and run again.");
        else
            hints.push_back("Hint: the log directory " + dir + " could not be read (" + error.reason() +
                            "), so the report holds no logs. Run again; if it says so again, send the logs by hand.");
        // One cause explains the lack of all logs, so hints about single logs would add nothing.
        return hints;
    }
    // Four groups because the remedies differ: another owner, a mode to change, something that is
    // not a file, or simply another try.
    std::vector<const EntryRecord*> denied, locked, not_files, other;  // locked: yours, but not readable
    for (const auto& r : c.logs) {
        // An Unreadable log has an empty entry in the report, whereas a Missing one has no entry;
        // the hints below word this differently.
        if (r.fate != EntryFate::Unreadable) continue;
        if (r.kind == sys::ErrorKind::AccessDenied)
            (r.yours ? locked : denied).push_back(&r);
        else if (r.kind == sys::ErrorKind::NotRegular)
            not_files.push_back(&r);
        else
            other.push_back(&r);
    }
    // read_as is set when root runs this for another user. The hint then only explains and offers
    // no command, unlike the branch for an ordinary run.
    if (!denied.empty() && !c.read_as.empty()) {
        // Root for a user: no chown, which would follow a link to root's file and give it away.
        const Counted these{denied.size()};
        const std::string user = sys::display_text(c.read_as);
        hints.push_back("Hint: this runs as root for " + user + ", whose HOME it is, and reads only what " + user +
                        " may read: " + names_of(denied) + these.say(" leads to a file", " lead to files") + " that " +
                        user + " may not read, so " + these.say("it is", "they are") + " empty in the report.");
    } else if (!denied.empty()) {
        const Counted these{denied.size()};
        hints.push_back("Hint: you may not read " + these.noun("log", "logs") + " in " + dir + " (" +
                        names_of(denied) + "), so " + these.say("it is", "they are") + " empty in the report: " +
                        these.say("it belongs", "they belong") +
                        " to another user, often root when Kestrow ran through sudo. Make " + these.say("it", "them") +
                        " yours (" + whole("sudo chown \"$USER\" " + dir_word + "/*") + ") and run again.");
    }
    // Stands apart from the branches above, since both kinds of refusal can occur in one
    // directory. The owner can mend this with chmod, without sudo.
    if (!locked.empty()) {
        const Counted these{locked.size()};
        hints.push_back("Hint: you may not read " + these.noun("log", "logs") + " in " + dir + " (" +
                        names_of(locked) + "), though " +
                        these.say("it is yours, it is set to be unreadable (its mode)",
                                  "they are yours, they are set to be unreadable (their modes)") +
                        ", so " + these.say("it is", "they are") + " empty in the report. Let yourself read " +
                        these.say("it", "them") + " (" + whole("chmod u+r " + dir_word + "/*") + ") and run again.");
    }
    if (!not_files.empty()) {
        const Counted these{not_files.size()};
        hints.push_back("Hint: " + these.noun("entry", "entries") + " of " + dir + " " + these.say("is", "are") +
                        " not a file (" + names_of(not_files) + "): the report holds an empty entry for " +
                        these.say("it", "each") + ". If " + these.say("it holds", "they hold") +
                        " logs support needs, send them by hand.");
    }
    if (!other.empty()) {
        const Counted these{other.size()};
        hints.push_back("Hint: " + these.noun("log", "logs") + " in " + dir + " could not be read (" +
                        names_of(other) + "). Run again; if it says so again, send " + these.say("it", "them") +
                        " by hand.");
    }
    // Only the unreachable ones: a log that is gone needs no advice. The -L makes ls follow links,
    // so a link that loops shows up as an error instead of being listed as a link.
    if (const auto away = missing(c.logs, false); !away.empty()) {
        const Counted these{away.size()};
        hints.push_back("Hint: " + these.noun("log", "logs") + " in " + dir + " could not be reached (" +
                        names_of(away) + "), so the report holds " + these.say("no entry for it", "none of them") +
                        ": a symbolic link on the way loops or names too long a name, or you may not search a "
                        "directory on the way. " + whole("ls -lL " + dir_word) + " shows which.");
    }
    return hints;
}

}  // namespace diagnostic
