/*
 * Scans systemctl's output as it arrives and turns the outcome into an error text, a cause code, a
 * finding and a hint. feed must have had the whole answer before the functions below judge it,
 * since the scan's flags and values are provisional until then. Those functions read the same scan
 * and the same exit result, and each checks that systemctl ran at all before it looks at its
 * status. The hint alone also reads a second scan, for SubState and Result.
 */
#include "checks/service/service_answer.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "checks/hint_text.h"

namespace diagnostic {
namespace {

constexpr std::string_view kLoaded = "LoadState=loaded";
constexpr std::string_view kActive = "ActiveState=active";
// The longer of the two texts, 18 bytes against 16. The tail kept between pieces is sized from it,
// so a longer text to search for must be counted here too.
constexpr std::size_t kLongest = kActive.size();
// A property's line is short ("SubState=auto-restart"); a longer one is not read.
constexpr std::size_t kLongestLine = 256;

/// The value of `name` in a "Name=value" line, if it is that line.
std::optional<std::string_view> value_in(std::string_view line, std::string_view name) {
    // The size test comes first so that line[name.size()] exists. "SubState=" passes with an empty
    // value, while "SubStateX=dead" fails at the "=" test.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != '=')
        return std::nullopt;
    return line.substr(name.size() + 1);
}

}  // namespace

// The first value that is not empty stays; later lines for the same property are ignored.
void ServiceOutputScan::take_line(std::string_view line) {
    for (std::size_t i = 0; i < kProperties.size(); ++i)
        if (const auto found = value_in(line, kProperties[i]); found && values_[i].empty()) values_[i] = *found;
}

std::string ServiceOutputScan::property(std::string_view name) const {
    const auto at = std::find(kProperties.begin(), kProperties.end(), name);
    if (at == kProperties.end()) return std::string();
    const std::string& value = values_[static_cast<std::size_t>(at - kProperties.begin())];
    // An empty slot may mean that the property's line is still unfinished in line_, so that is
    // looked at next, without changing the scan.
    if (!value.empty()) return value;
    // A last line without its line feed.
    if (!line_too_long_)
        if (const auto found = value_in(line_, name)) return std::string(*found);
    return std::string();
}

void ServiceOutputScan::feed(std::string_view piece) {
    utf8_.feed(piece);
    // Cuts the piece at line feeds. A part without one stays in line_ and is continued by the next
    // piece, so a line may be spread over several calls.
    for (std::string_view rest = piece; !rest.empty();) {
        const auto end = rest.find('\n');
        const auto part = rest.substr(0, end);
        // The bound covers the joined line: 200 bytes held and 57 more make 257, so the line is
        // given up. The flag then drops its remaining parts until the next line feed clears it.
        if (!line_too_long_ && line_.size() + part.size() <= kLongestLine)
            line_.append(part);
        else
            line_too_long_ = true;
        if (end == std::string_view::npos) break;
        if (!line_too_long_) take_line(line_);
        line_.clear();
        line_too_long_ = false;
        rest.remove_prefix(end + 1);
    }
    // With both texts found the tail has no more use. The UTF-8 check and the line reading stand
    // above this return because they must go on for every piece.
    if (loaded_ && active_) return;
    // The tail holds fewer bytes than either text, so a text found here
    // ends inside this piece and is never found twice from the tail alone.
    std::string window = tail_;
    // Joining the tail to the piece finds a text cut between them, such as "ActiveState=acti"
    // followed by "ve".
    window.append(piece);
    loaded_ = loaded_ || window.find(kLoaded) != std::string::npos;
    active_ = active_ || window.find(kActive) != std::string::npos;
    // Keeps at most 17 bytes, one less than the longer text, which is enough for any cut through
    // it; std::min covers a window shorter than that.
    tail_ = window.substr(window.size() - std::min(window.size(), kLongest - 1));
}

std::string judge_service_answer(const std::string& unit, const sys::Result<int>& run, const ServiceOutputScan& output) {
    const std::string not_installed = "Service \"" + unit + "\" is not installed";
    // The order of the tests matters: *run may be read only once run is known to hold a value, and
    // the flags count only after a zero exit and readable output.
    if (!run) return "Failed to load service info";
    // A signal death or a non-zero exit (no user manager, say) means no unit.
    if (!sys::exited_with_zero(*run)) return not_installed;
    if (!output.valid_utf8()) return "Failed to load service file";
    if (!output.loaded()) return not_installed;
    if (!output.active()) return "Service \"" + unit + "\" is not running";
    return std::string();
}

// Follows the order of judge_service_answer, so that code and error text agree, but splits its
// verdicts further. It is meant for failed verdicts: a unit that is loaded and active would come
// out as "inactive".
std::string service_cause(const sys::Result<int>& run, const ServiceOutputScan& output) {
    if (!run) return "not-run";
    if (!sys::exited_with_zero(*run)) return "no-user-manager";
    if (!output.valid_utf8()) return "unreadable";
    if (!output.loaded()) {
        const std::string load = output.property("LoadState");
        if (load == "masked") return "masked";
        if (load == "error" || load == "bad-setting") return "unit-error";
        return "not-installed";
    }
    const std::string state = output.property("ActiveState");
    if (state == "failed" || state == "activating" || state == "deactivating") return state;
    // Also takes states not listed above and an ActiveState that no line gave.
    return "inactive";
}

bool hint_needs_more(const sys::Result<int>& run, const ServiceOutputScan& output) {
    // The short circuit guards *run. A second question to systemctl is worth asking only here,
    // because SubState and Result are used in the hints for a loaded unit that is not active.
    return run && sys::exited_with_zero(*run) && output.valid_utf8() && output.loaded() && !output.active();
}

Finding service_finding(const sys::Result<int>& run, const ServiceOutputScan& output) {
    if (!run || !output.valid_utf8()) return Finding::Other;
    if (!sys::exited_with_zero(*run)) return Finding::NoUserManager;
    if (!output.loaded()) {
        const std::string load = output.property("LoadState");
        // No LoadState at all counts as a missing unit. A unit that is there but cannot be used,
        // such as a masked one, counts as down.
        return load.empty() || load == "not-found" ? Finding::UnitMissing : Finding::UnitDown;
    }
    return output.active() ? Finding::Other : Finding::UnitDown;
}

std::string service_hint(const std::string& unit, const sys::Result<int>& run, const ServiceOutputScan& output,
                         const ServiceOutputScan& more) {
    // The unit name goes through display_text once, and every message and command below uses that
    // form.
    const std::string shown = sys::display_text(unit);
    if (!run)
        return "Hint: systemctl could not be run (" + run.error().reason() +
               "). Is systemd installed, and is systemctl on PATH?";
    if (!sys::exited_with_zero(*run))
        return "Hint: systemctl --user reached no systemd user manager for this user (it ended with a failure). "
               "Run kestrow-diagnostics as the desktop user, inside their graphical session: not through sudo, "
               "su or a plain ssh login.";
    if (!output.valid_utf8()) return "Hint: systemctl's answer was not readable text; run: " + whole("systemctl --user status " + shown);
    // LoadState comes from the first answer, SubState and Result from the second. Either may be
    // empty, and the texts below leave out or replace what is missing.
    const std::string load = output.property("LoadState"), sub = more.property("SubState");
    const std::string result = more.property("Result");
    const std::string journal = whole("journalctl --user -u " + shown);
    const std::string start = whole("systemctl --user start " + shown);
    if (!output.loaded()) {
        if (load == "masked")
            return "Hint: " + shown + " is masked, so systemd will not start it. Unmask it and start it: " +
                   whole("systemctl --user unmask " + shown) + " and " + start + ".";
        if (load == "error" || load == "bad-setting")
            return "Hint: systemd could not load " + shown + " (LoadState=" + sys::display_text(load) + "): its unit "
                   "file has a fault. " + whole("systemctl --user status " + shown) + " says which; reinstalling "
                   "Kestrow restores the file.";
        return "Hint: systemd finds no unit file for " + shown + " (LoadState=" +
               sys::display_text(load.empty() ? std::string("not-found") : load) + "), so Kestrow's service is not "
               "installed for this user. Reinstall Kestrow: its unit file belongs in " + whole("~/.config/systemd/user/") +
               " or " + whole("/usr/lib/systemd/user/") + "; then run " + whole("systemctl --user daemon-reload") + ".";
    }
    // Past the failure tests above, a loaded and active unit needs no advice.
    if (output.active()) return std::string();
    const std::string state = output.property("ActiveState");
    const std::string sub_shown = sub.empty() ? std::string() : ", " + sys::display_text(sub);
    if (state == "failed")
        return "Hint: " + shown + " failed" + (result.empty() ? "" : " (Result=" + sys::display_text(result) + ")") +
               ". " + journal + " shows why; then start it again: " + start + ".";
    // "activating" covers two situations: auto-restart means the service keeps ending, so the
    // journal comes first, while any other substate may be an ordinary start, so waiting comes
    // first.
    if (state == "activating")
        return sub == "auto-restart"
                   ? "Hint: " + shown + " keeps stopping and systemd is restarting it (activating, auto-restart). " +
                         journal + " shows why it stops."
                   : "Hint: " + shown + " is starting (activating" + sub_shown + "). Run this again in a minute; "
                     "if it still is, " + journal + " shows what it waits for.";
    if (state == "deactivating")
        return "Hint: " + shown + " is stopping (deactivating" + sub_shown + "). Start it again once it has "
               "stopped: " + start + ".";
    // The general case, for "inactive", unlisted states and no state at all. With ActiveState
    // "inactive" and SubState "dead" the brackets read "(inactive, dead)"; without a SubState,
    // just "(inactive)".
    return "Hint: " + shown + " is installed but not running (" + sys::display_text(state.empty() ? "inactive" : state) +
           sub_shown + "). Start it: " + start + ". If it stops again, " + journal + " says why.";
}

}  // namespace diagnostic
