#include "checks/settings/db_diagnostic.h"

#include <cerrno>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "checks/hint_text.h"
#include "checks/settings/record_stream.h"
#include "checks/settings/structure_check.h"
#include "sys/regular_file.h"
#include "sys/utf8.h"

namespace diagnostic {

DbDiagnostic::DbDiagnostic(std::string json_template, sys::Path path, std::optional<sys::Account> reader)
    : path_(std::move(path)),
      template_(std::move(json_template)),
      label_("Checking db structure for " + sys::display_text(path_)),
      reader_(std::move(reader)) {}

namespace {

/// The kind of a valid JSON document's top value, from its first byte that
/// is not white space ("an object", "an array", ...); none when it cannot
/// be read again.
std::optional<std::string> top_level_kind(sys::RegularFile& file) {
    if (!file.rewind()) return std::nullopt;
    char buffer[4096];
    for (;;) {
        const auto n = file.read(buffer, sizeof buffer);
        if (!n || *n == 0) return std::nullopt;
        for (std::size_t i = 0; i < *n; ++i) {
            switch (buffer[i]) {
                case ' ': case '\t': case '\n': case '\r': continue;
                case '{': return std::string("an object");
                case '[': return std::string("an array");
                case '"': return std::string("a string");
                case 't': case 'f': return std::string("a boolean");
                case 'n': return std::string("null");
                default: return std::string("a number");
            }
        }
    }
}

/// What the person can do about a settings file whose status could not be
/// had: write it when there is none; else what stands in the way.
std::string unreachable_hint(const std::string& named, const sys::Error& error) {
    if (error.missing())
        return "Hint: Kestrow has not written its settings for this user (there is no " + named +
               "): start Kestrow once and it writes them. Settings kept elsewhere are found through "
               "XDG_CONFIG_HOME.";
    if (error.os_error == EACCES)
        return "Hint: " + named + " cannot be reached: you may not search a directory on the way to it (" +
               error.reason() + "). The directories above it should be yours.";
    if (error.os_error == ELOOP)
        return "Hint: " + named + " cannot be reached: a symbolic link on the way to it loops (" + error.reason() +
               ").";
    return "Hint: " + named + " cannot be reached (" + error.reason() + ").";
}

}  // namespace

DiagnosticResult DbDiagnostic::run() const {
    DiagnosticResult result(label_);
    const std::string shown = sys::display_text(path_);
    const std::string named = whole(shown);  // in a hint
    // One look at the file: what it is and its content come from the same
    // descriptor. With the reader's rights, or not at all.
    const auto as_reader = sys::ActingAs::take(reader_);
    auto looked_up = as_reader ? sys::find_file(path_) : sys::Result<sys::FoundFile>(as_reader.error());
    if (as_reader && !looked_up) {
        // Its status could not be had, for whatever reason: it doesn't exist.
        // Only the hint tells a loop or a closed directory from absence.
        result.error = shown + " doesn't exist";
        if (looked_up.error().missing()) result.finding = Finding::SettingsMissing;
        result.cause = "missing";
        result.hint = unreachable_hint(named, looked_up.error());
        return result;
    }
    // Found but not opened (no read permission, no descriptor or memory
    // left), or the reader's rights refused: it can't be opened, and why.
    const sys::Error* unopened = looked_up ? (looked_up->open_error ? &*looked_up->open_error : nullptr)
                                           : &looked_up.error();
    if (unopened != nullptr) {
        result.error = shown + " can't be opened";
        result.finding = Finding::SettingsDamaged;
        result.cause = "unreadable";
        result.hint = "Hint: " + named + " can't be opened (" + unopened->reason() + ")" +
                      (unopened->kind == sys::ErrorKind::AccessDenied ? ": it should belong to you and be readable."
                                                                       : ".");
        return result;
    }

    // A directory, FIFO or device is never read: it has no JSON text. A
    // regular file is judged as it streams by, so its size costs no memory.
    const Template wanted = read_template(template_);
    std::optional<RecordSet> found;
    std::string refused = "it is not a regular file";
    if (looked_up->file) {
        found = stream_records(*looked_up->file, &wanted.names, MAX_HELD_STRING, &refused);
    }
    result.error = structure_error(wanted, found, shown);
    if (result.error.empty()) return result;
    result.finding = Finding::SettingsDamaged;
    result.cause = !looked_up->regular() ? "not-a-file" : !found ? "not-json" : "structure";
    const std::string fresh = "Restore it from a backup, or move it away (" +
                              whole("mv " + shell_word_for_path(path_) + " " + shell_word_for_path(path_ + ".old")) +
                              ") and start Kestrow, which writes a fresh one with its default settings.";
    if (!looked_up->regular()) {
        result.hint = "Hint: " + named + " is not a file (a directory, say), so it holds no settings. Move it away "
                      "and start Kestrow, which writes a fresh one.";
        return result;
    }
    if (!found) {
        result.hint = "Hint: " + named + " is damaged: it is not valid JSON, so Kestrow cannot read its settings. " +
                      fresh + " (The JSON reader says: " + sys::display_text(refused) + ".)";
        return result;
    }
    if (const auto top = top_level_kind(*looked_up->file); top && *top != "an object") {
        result.hint = "Hint: " + named + " holds " + *top + " at its top, where Kestrow keeps an object of settings "
                      "({ ... }): it is not a Kestrow settings file. " + fresh;
        return result;
    }
    constexpr std::size_t kShown = 3;
    constexpr std::size_t kCounted = 10000;  // "and N more" needs a count, not every problem held
    const auto problems = structure_problems(template_, *found, kCounted);
    if (problems.empty()) return result;
    result.hint = "Hint: in " + named + ", ";
    for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) result.hint += (i == 0 ? "" : "; ") + problems[i];
    if (problems.size() > kShown) result.hint += "; and " + std::to_string(problems.size() - kShown) + " more";
    result.hint += ".";
    return result;
}

}  // namespace diagnostic
