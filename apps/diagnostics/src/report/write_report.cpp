#include "report/write_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <new>
#include <optional>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "checks/product.h"
#include "console/console.h"
#include "locations/locations.h"
#include "report/entry_names.h"
#include "report/facts/facts_gathering.h"
#include "report/facts/machine_facts.h"
#include "report/facts/service_journal.h"
#include "report/facts/system_facts.h"
#include "report/report_archive.h"
#include "report/report_contents.h"
#include "report/report_hints.h"
#include "report/report_summary.h"
#include "sys/child_process.h"
#include "sys/current_exe.h"
#include "sys/directory.h"
#include "sys/file_rights.h"
#include "sys/file_status.h"
#include "sys/local_time.h"
#include "sys/monotonic_clock.h"
#include "sys/password_database.h"
#include "sys/pending_file.h"
#include "sys/utf8.h"
#include "sys/watchdog.h"

namespace diagnostic {
namespace {

// An archive that could not be completed stays unnamed; the earlier report is as it was.
constexpr const char* kNotSaved =
    "No new report was written: saving it failed (see \"Error during saving archive\" above), and an earlier one "
    "is as it was. Free some space on the disk that holds Documents, then run it again.";
// Packing moves a block every few milliseconds, however large the report:
// a minute without one is a stuck read.
constexpr std::chrono::seconds kPackingAllowance{60};
// Each child gets 5 s before it is killed; well past that, the run is stuck.
constexpr std::chrono::seconds kChildAllowance{15};
constexpr const char* kPackingStep = "packing the report";

/// The settings files' paths, found without a message: the report step
/// prints its own when it copies them.
std::vector<sys::Path> settings_sources() {
    std::vector<sys::Path> sources;
    for (const char* name : SETTINGS_FILES) sources.push_back(settings_path(name).value_or(sys::Path()));
    return sources;
}

/// The log directory as the report copies it: open once, listed from that
/// descriptor, each log then opened relative to it.
struct LogDirectory {
    sys::Path path;
    sys::Fd fd;
    std::vector<std::string> names;
    std::vector<bool> regular;  // per name: listed as a regular file, a hint for the look
    std::optional<sys::Error> listing_error;  // the listing ended early
};

/// "name~N.ext" for "name.ext": a suffix before the extension, if any.
std::string with_suffix(const std::string& name, int n) {
    const auto dot = name.rfind('.');
    const auto at = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, at) + "~" + std::to_string(n) + name.substr(at);
}

/// Entry names for the listed files. A name that is not UTF-8 is shown with
/// U+FFFD in place of its invalid bytes; should that repeat another file's
/// name, it gets a suffix, since extractors keep one file of a name. None when every name is its own.
std::vector<std::string> entry_names_for(const std::vector<std::string>& names) {
    // Names that are all UTF-8, the usual case, are their own entries: no set of them is needed.
    if (std::all_of(names.begin(), names.end(), [](const std::string& name) { return sys::is_valid_utf8(name); }))
        return {};
    std::set<std::string> taken;
    for (const auto& name : names)
        if (sys::is_valid_utf8(name)) taken.insert(name);
    // The next suffix to try for each repaired name: a search from 2 for
    // every name made many names that repair alike cost N squared.
    std::map<std::string, int> next_suffix;
    std::vector<std::string> entries;
    entries.reserve(names.size());
    for (const auto& name : names) {
        if (sys::is_valid_utf8(name)) {
            entries.push_back(name);
            continue;
        }
        const std::string converted = sys::repaired_utf8(name);
        std::string shown = converted;
        if (taken.count(shown) != 0) {
            int& n = next_suffix.try_emplace(converted, 2).first->second;
            do shown = with_suffix(converted, n++);
            while (taken.count(shown) != 0);
        }
        taken.insert(shown);
        entries.push_back(shown);
    }
    return entries;
}

/// Opens and lists the log directory; prints why when it cannot, and gives it in `failure`.
std::optional<LogDirectory> open_logs(ReportArchive& archive, const sys::Path& documents,
                                      std::optional<sys::Error>& failure) {
    const auto found = log_directory();
    if (!found) archive.say(found.error().message);
    LogDirectory logs;
    logs.path = found.value_or(sys::Path());  // an empty path fails to open, as it should
    auto opened = sys::open_directory(logs.path);
    auto listing = opened ? sys::list_directory(*opened) : sys::Result<sys::Listing>(opened.error());
    if (!listing) {
        archive.say("Could not read the log directory: " + listing.error().text);
        failure = listing.error();
        return std::nullopt;
    }
    logs.fd = std::move(*opened);
    logs.names = std::move(listing->names);
    logs.regular = std::move(listing->regular);
    logs.listing_error = std::move(listing->error);
    // Other runs' archives being written beside ours are theirs, not logs;
    // the finished report is copied like any file.
    const auto here = sys::descriptor_status(logs.fd);
    const auto there = sys::file_status(documents);
    if (here && there && sys::same_file(*here, *there)) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < logs.names.size(); ++i) {
            if (sys::is_pending_name(logs.names[i], ARCHIVE_NAME)) continue;
            if (kept != i) {
                logs.names[kept] = std::move(logs.names[i]);
                logs.regular[kept] = logs.regular[i];
            }
            ++kept;
        }
        logs.names.resize(kept);
        logs.regular.resize(kept);
    }
    return logs;
}

/// Starts the status line's count of the files still to be packed. Only the
/// status line looks at the files here (when it is on): what is copied is
/// judged from the file as it is opened. A file too large to be an entry
/// is never read, so its bytes are left out of the total: the percentage
/// would jump past them.
void begin_packing(Console& console, const std::optional<LogDirectory>& logs, const std::vector<sys::Path>& settings) {
    if (!console.status_on()) return;  // no one to tell: spare the look at every file
    std::uint64_t files = settings.size(), bytes = 0;
    const auto count = [&bytes](const sys::Result<struct stat>& info) {
        if (info.ok() && sys::is_regular(*info) && static_cast<std::uint64_t>(info->st_size) <= MAX_ENTRY_DATA)
            bytes += static_cast<std::uint64_t>(info->st_size);
    };
    if (logs) {
        files += logs->names.size();
        for (const auto& name : logs->names) count(sys::file_status_at(logs->fd, name));
    }
    for (const auto& source : settings) count(sys::file_status(source));
    console.begin_packing(files, bytes);
}

/// Copies every entry of the log directory, in listing order, under "logs/".
void copy_logs(Console& console, ReportArchive& archive, const LogDirectory& logs) {
    const auto entries = entry_names_for(logs.names);
    for (std::size_t i = 0; i < logs.names.size(); ++i) {
        const sys::Path entry = log_entry(entries.empty() ? logs.names[i] : entries[i]);
        console.packing(entry);
        archive.add_file_at(logs.fd, logs.path, logs.names[i], entry, logs.regular[i]);
    }
    if (logs.listing_error) archive.say("Problem fetching file entry: " + logs.listing_error->text);
}

/// What system.txt says, gathered with the tool's own rights: the
/// machine's facts, then the system's. Each child is noted for the status
/// line, and its time taken from `budget`.
GatheredFacts gather_facts(const sys::Path& documents, std::chrono::milliseconds& budget, const AskingNote& note) {
    const auto noting = [&note](std::string what) -> sys::BoundedRunner {
        return [&note, what](const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                             std::size_t max_output) {
            note(argv[0] + what, limit);
            auto run = sys::run_child_bounded(argv, limit, max_output);
            note("", limit);
            return run;
        };
    };
    GatheredFacts facts;
    // Memory that runs short while they are gathered leaves the facts unknown, not the report.
    try {
        const auto program = sys::current_exe();
        facts.machine = machine_facts(machine_fact_sources(noting(" for Kestrow's package"), documents,
                                                           program ? sys::parent_directory(*program) : std::nullopt,
                                                           product_programs()),
                                      budget);
    } catch (const std::bad_alloc&) {
        facts.machine = MachineFacts();
    }
    const sys::BoundedRunner about_systemd = noting(" about systemd and the service");
    write_system_facts([&about_systemd] { return system_fact_sources(about_systemd); }, budget,
                       [&facts](std::string_view piece) { facts.system_text.append(piece); });
    facts.system_text += machine_facts_text(facts.machine);
    return facts;
}

/// The entries after the designed ones: facts about the system and the
/// service's journal, for the questions support asks first, then
/// summary.json, the whole run for support's scripts. The journal goes
/// into its entry as journalctl says it, never held whole, within what is
/// left of `budget`. Whether the journal's entry holds lines of the journal.
bool add_system_facts(Console& console, ReportArchive& archive, const std::vector<DiagnosticResult>& results,
                      const GatheredFacts& facts, std::chrono::milliseconds& budget) {
    archive.add_generated(SYSTEM_ENTRY, [&facts](const sys::TextSink& write) { write(facts.system_text); });
    const sys::StreamedRunner streamed = [&console](const std::vector<std::string>& argv,
                                                    std::chrono::milliseconds limit, std::size_t max_output,
                                                    const sys::TextSink& on_output) {
        console.begin("Asking " + argv[0] + " for the service's journal", static_cast<int>((limit.count() + 999) / 1000));
        sys::watch_step("asking " + argv[0] + " for the service's journal", kChildAllowance);
        auto run = sys::run_child_streamed(argv, limit, max_output, on_output);
        sys::watch_step(kPackingStep, kPackingAllowance);
        console.end();
        return run;
    };
    JournalLineSpotter lines;
    TextTail tail;
    archive.add_generated(JOURNAL_ENTRY, [&](const sys::TextSink& write) {
        (void)service_journal(streamed, sys::steady_now, budget, [&](std::string_view piece) {
            lines.feed(piece);
            tail.feed(piece);
            write(piece);
        });
    });
    archive.add_generated(SUMMARY_ENTRY, [&](const sys::TextSink& write) {
        write_summary_json({KESTROW_VERSION, &results, &archive.records(), &facts.machine,
                            journal_verdict(tail.text(), lines.found())},
                           write);
    });
    return lines.found();
}

/// The user's rights for this thread, or the end of the run: a report made
/// with root's rights for a user could hold what that user may not read.
sys::ActingAs act_for(const std::optional<sys::Account>& user) {
    auto acting = sys::ActingAs::take(user);
    if (!acting) throw std::runtime_error(acting.error().text);
    return std::move(*acting);
}

}  // namespace

std::string stop_line() {
    const std::string again = " Run it again and let it finish.";
    const std::string none = "Stopped: no report was written." + again;
    const auto documents = documents_directory();
    if (!documents) return none;
    const sys::Path path = archive_path(*documents);
    const auto earlier = sys::file_status(path);
    if (!earlier || !sys::is_regular(*earlier)) return none;
    return "Stopped: no new report was written. " + sys::display_text(path) + " is an earlier one, from " +
           sys::local_time_text(static_cast<std::int64_t>(earlier->st_mtim.tv_sec)) + ", without this run." + again;
}

ReportOutcome write_report(const std::vector<DiagnosticResult>& results, Console& console,
                           const std::optional<sys::Account>& user) {
    // The user's side (user-dirs.dirs, Documents, the logs, the settings
    // files) with the user's rights when root runs this for them; the facts,
    // the tool's own words, with the tool's own. Made first, so it outlasts
    // the archive, which removes its file when it is not completed.
    std::optional<sys::ActingAs> as_user(act_for(user));
    sys::watch_step(kPackingStep, kPackingAllowance);
    const auto documents = documents_directory();
    if (!documents) {
        console.say("Error: Can't save report because home dir not found!");
        return {true, no_documents_line(documents.error(), user_dirs_file(), sys::running_as_root())};
    }
    const sys::Path path = archive_path(*documents);
    auto opened = ReportArchive::open(path, console);
    if (!opened) {
        console.error("Can't create report " + sys::display_text(path));
        const auto owner = sys::file_status(*documents);
        const bool yours = owner.ok() && owner->st_uid == (user ? user->uid : sys::real_user_id());
        return {false, not_created_line(*documents, path, opened.error(), yours)};
    }
    ReportArchive& archive = *opened;
    // The facts, the tool's own words, with the tool's own rights: on a
    // thread of their own, started before the user's rights come back, so
    // that their children run while the logs are packed.
    auto budget = CHILDREN_TIME_LIMIT;
    as_user.reset();
    FactsGathering facts([&budget, documents = *documents](const AskingNote& note) {
        return gather_facts(documents, budget, note);
    });
    as_user.emplace(act_for(user));
    archive.add_results(results);
    std::optional<LogDirectory> logs;
    std::optional<sys::Error> logs_failure;
    if (const auto added = archive.add_directory(LOGS_ENTRY); !added) {
        archive.say("Can't create directory " + std::string(LOGS_ENTRY) + " due " + added.error().text);
        logs_failure = added.error();
    } else {
        logs = open_logs(archive, *documents, logs_failure);
    }
    begin_packing(console, logs, settings_sources());
    if (logs) copy_logs(console, archive, *logs);
    for (const char* name : SETTINGS_FILES) {
        console.packing(name);
        const auto source = settings_path(name);
        if (!source) archive.say(source.error().message);
        archive.add_file(source.value_or(sys::Path()), name);
    }
    console.end();
    as_user.reset();
    archive.settle();  // the settings files' fates before the facts' entries
    const bool journal_lines = add_system_facts(console, archive, results, facts.take(console, kChildAllowance), budget);
    as_user.emplace(act_for(user));
    // Syncing a large report to a slow disk may take minutes, and shows no progress.
    sys::watch_step("saving the report", std::chrono::seconds(0));
    if (archive.finish()) {
        auto contents =
            sort_contents(archive.take_records(), logs ? logs->path : log_directory().value_or(sys::Path()), logs_failure);
        contents.journal_lines = journal_lines;
        if (user) contents.read_as = user->name;
        // With no log directory at all, the product may simply not be installed.
        const Topic logs_topic = contents.log_directory_error && contents.log_directory_error->missing()
                                     ? Topic::NoLogs
                                     : Topic::Report;
        for (const auto& hint : left_out_hints(contents)) console.hint(hint, logs_topic);
        console.hint(emptied_hint(archive.emptied()));
        const auto saved = sys::file_status(path);
        const auto size = saved.ok() ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(saved->st_size))
                                     : std::nullopt;
        return {true, closing_line(path, size, contents)};
    }
    return {true, kNotSaved};
}

}  // namespace diagnostic
