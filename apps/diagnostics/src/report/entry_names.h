#pragma once
// The names of the report's own entries, named once: the archive writes
// them, and the contents, the summary and the closing line sort by them.
#include <string>
#include <string_view>

namespace diagnostic {

/// The check lines of the run, the archive's first entry.
constexpr char RESULTS_ENTRY[] = "diagnostic.txt";
/// The directory entry that holds the copied logs, each as "logs/<name>".
constexpr char LOGS_ENTRY[] = "logs";
/// Facts about the system, for the questions support asks first.
constexpr char SYSTEM_ENTRY[] = "system.txt";
/// The service's journal as journalctl says it.
constexpr char JOURNAL_ENTRY[] = "journal.txt";
/// The report's last entry, the whole run for support's scripts.
constexpr char SUMMARY_ENTRY[] = "summary.json";

/// The entries the tool writes of its own after the copied files, in their order.
inline constexpr const char* OWN_ENTRIES[] = {SYSTEM_ENTRY, JOURNAL_ENTRY, SUMMARY_ENTRY};

/// The entry name of the log file `name`: "logs/<name>".
inline std::string log_entry(const std::string& name) { return std::string(LOGS_ENTRY) + "/" + name; }

/// Whether `entry_name` is a copied log's ("logs/<name>").
inline bool is_log_entry(std::string_view entry_name) {
    constexpr std::string_view logs = LOGS_ENTRY;
    return entry_name.size() > logs.size() && entry_name.substr(0, logs.size()) == logs && entry_name[logs.size()] == '/';
}

/// The file name of a log's entry ("logs/<name>" gives "<name>"); any other entry name as it is.
inline std::string_view log_file_name(std::string_view entry_name) {
    return is_log_entry(entry_name) ? entry_name.substr(sizeof LOGS_ENTRY) : entry_name;
}

/// Whether `entry_name` is one of the tool's own entries after the copied files.
inline bool is_own_entry(std::string_view entry_name) {
    for (const char* own : OWN_ENTRIES)
        if (entry_name == own) return true;
    return false;
}

}  // namespace diagnostic
