/*
 * Reads processes from /proc afresh on each call: it lists the directory, keeps the all-digit
 * names, reads each one's stat text and cuts the command name out of it. One entry point stops at
 * the names; the other filters them by a prefix and adds owner, start time and program. Lookups go
 * through one open descriptor of /proc. A process that exits during the pass is either left out or
 * described by what could still be read.
 */
#include "sys/process_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

#include "sys/directory.h"
#include "sys/fd.h"

namespace sys {
namespace {

bool is_number(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

/// Reads a small /proc file whole; false when it vanished or failed.
bool read_proc_file(int dir_fd, const std::string& relative, std::string& text) {
    const Fd fd(::openat(dir_fd, relative.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        // The file may arrive in several pieces. An interrupted read matches none of the branches
        // and is simply tried again; after any other error `text` may hold a part, so it counts
        // only when the result is true.
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    return ok;
}

}  // namespace

std::optional<std::string> command_name_from_stat(const std::string& stat_text) {
    // The name may itself hold parentheses, so take the outermost pair.
    const auto open = stat_text.find('(');
    const auto close = stat_text.rfind(')');
    // ")x(" has both characters but in the wrong order and gives none, while "()" is a valid pair
    // around an empty name.
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    return stat_text.substr(open + 1, close - open - 1);
}

std::optional<std::uint64_t> start_ticks_from_stat(const std::string& stat_text) {
    // Counting starts after the last parenthesis because the name may hold blanks, which would
    // shift every field behind it.
    const auto close = stat_text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // After the name: field 3 (the state) onwards, one blank between fields.
    std::size_t at = close + 1;
    for (int field = 3; field <= 22; ++field) {
        // Each round starts with `at` on the blank before its field. A text that ends before field
        // 22 leaves `at` at its size and fails here.
        if (at >= stat_text.size() || stat_text[at] != ' ') return std::nullopt;
        const std::size_t start = at + 1;
        at = stat_text.find(' ', start);
        if (at == std::string::npos) at = stat_text.size();
        if (field == 22) {
            const std::string digits = stat_text.substr(start, at - start);
            // The length limit keeps stoull from throwing: any 19-digit number is below 2^64.
            if (!is_number(digits) || digits.size() > 19) return std::nullopt;
            return std::stoull(digits);
        }
    }
    return std::nullopt;
}

namespace {

/// The boot time from /proc/stat ("btime" line), in seconds since the epoch.
std::optional<std::int64_t> boot_time(int proc_fd) {
    std::string text;
    if (!read_proc_file(proc_fd, "stat", text)) return std::nullopt;
    // The leading newline ties the match to the start of a line; the 7 below is the length of this
    // search text.
    const auto at = text.find("\nbtime ");
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + 7, end = text.find('\n', start);
    const std::string digits = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Eighteen digits always fit a signed 64-bit number, so stoll cannot throw.
    if (!is_number(digits) || digits.size() > 18) return std::nullopt;
    return std::stoll(digits);
}

}  // namespace

std::vector<ProcessEntry> processes_named(std::string_view prefix) {
    std::vector<ProcessEntry> found;
    const auto proc = open_directory("/proc");
    if (!proc) return found;
    const auto listing = list_directory(*proc);
    if (!listing) return found;
    // Read once for the whole pass. Without it the processes are still listed, but with no start
    // time.
    const auto booted = boot_time(proc->get());
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : listing->names) {
        // Nine digits at most keep stoi below within an int.
        if (!is_number(entry) || entry == self || entry.size() > 9) continue;
        std::string text;
        if (!read_proc_file(proc->get(), entry + "/stat", text)) continue;
        auto name = command_name_from_stat(text);
        // A name shorter than the prefix compares unequal, and an empty prefix matches every name.
        if (!name || name->compare(0, prefix.size(), prefix) != 0) continue;
        ProcessEntry process;
        process.pid = std::stoi(entry);
        process.name = std::move(*name);
        struct stat info {};
        if (::fstatat(proc->get(), entry.c_str(), &info, 0) == 0) process.uid = info.st_uid;
        // The division drops the fraction: at 100 ticks a second, 12345 ticks add 123 seconds to
        // the boot time.
        if (const auto start = start_ticks_from_stat(text); start && booted && ticks > 0)
            process.started = *booted + static_cast<std::int64_t>(*start / static_cast<std::uint64_t>(ticks));
        char target[4096];
        const ssize_t n = ::readlinkat(proc->get(), (entry + "/exe").c_str(), target, sizeof target);
        // readlinkat cuts a long target without an error, so a full buffer is taken as too long
        // rather than kept as a wrong path.
        if (n >= 0 && static_cast<std::size_t>(n) < sizeof target)
            process.program = Path(target, static_cast<std::size_t>(n));
        else
            process.program_error = Error::from_os(n < 0 ? errno : ENAMETOOLONG);
        found.push_back(std::move(process));
    }
    return found;
}

// Unlike processes_named, this includes the calling process, and a name shared by several
// processes appears once for each.
std::vector<std::string> process_names() {
    std::vector<std::string> names;
    const auto proc = open_directory("/proc");
    if (!proc) return names;
    // A listing cut short still names the processes seen so far.
    const auto listing = list_directory(*proc);
    if (!listing) return names;
    for (const auto& entry : listing->names) {
        if (!is_number(entry)) continue;
        std::string text;
        if (!read_proc_file(proc->get(), entry + "/stat", text)) continue;
        if (auto name = command_name_from_stat(text)) names.push_back(std::move(*name));
    }
    return names;
}

}  // namespace sys
