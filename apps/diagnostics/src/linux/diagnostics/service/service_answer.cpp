/*
 * Judges systemctl's answer about one user unit. A scan takes the output in pieces and keeps only
 * flags and a short tail; once the last piece is in, two functions read those flags together with
 * how the run ended, one giving the error text and the other the hint. Both test the causes in the
 * same order, so error and hint speak of the same cause; a new case belongs in both at the same
 * place.
 */
#include "linux/diagnostics/service/service_answer.h"

namespace diagnostic {
namespace {

constexpr std::string_view kLoaded = "LoadState=loaded";
constexpr std::string_view kActive = "ActiveState=active";
// Must be the length of the longer text (18 bytes against 16), because the tail kept between
// pieces is sized from it.
constexpr std::size_t kLongest = kActive.size();

}  // namespace

void ServiceOutputScan::feed(std::string_view piece) {
    // Comes before the early return, because a bad byte counts even after both texts have been
    // found.
    utf8_.feed(piece);
    if (loaded_ && active_) return;
    // The tail holds fewer bytes than either text, so a text found here
    // ends inside this piece and is never found twice from the tail alone.
    std::string window = tail_;
    window.append(piece);
    loaded_ = loaded_ || window.find(kLoaded) != std::string::npos;
    active_ = active_ || window.find(kActive) != std::string::npos;
    // At most 17 bytes stay, one short of the longer text. The min covers short windows: after
    // "LoadSt" all 6 bytes are kept, so "ate=loaded" can complete the text.
    tail_ = window.substr(window.size() - std::min(window.size(), kLongest - 1));
}

std::string judge_service_answer(const std::string& unit, const sys::Result<int>& run, const ServiceOutputScan& output) {
    const std::string not_installed = "Service \"" + unit + "\" is not installed";
    if (!run) return "Failed to load service info";
    // A signal death or a non-zero exit (no user manager, say) means no unit.
    if (!sys::exited_with_zero(*run)) return not_installed;
    // Tested before the flags, so an answer holding both texts still fails if its bytes are not
    // UTF-8.
    if (!output.valid_utf8()) return "Failed to load service file";
    if (!output.loaded()) return not_installed;
    if (!output.active()) return "Service \"" + unit + "\" is not running";
    return std::string();
}

std::string service_hint(const std::string& unit, const sys::Result<int>& run, const ServiceOutputScan& output) {
    const std::string shown = sys::display_text(unit);
    if (!run)
        return "Hint: systemctl could not be run (" + run.error().reason() +
               "). Is systemd installed, and is systemctl on PATH?";
    if (!sys::exited_with_zero(*run))
        return "Hint: systemctl --user reached no systemd user manager for this user (it ended with a failure). "
               "Run kestrow-diagnostics as the desktop user, inside their graphical session: not through sudo, "
               "su or a plain ssh login.";
    if (!output.valid_utf8()) return "Hint: systemctl's answer was not readable text; run: systemctl --user status " + shown;
    if (!output.loaded())
        return "Hint: systemd knows no user unit " + shown + " for this user, so Kestrow's service is not "
               "installed for you. Reinstall Kestrow, or enable its unit: systemctl --user enable --now " + shown;
    if (!output.active())
        return "Hint: start it with systemctl --user start " + shown + "; journalctl --user -u " + shown +
               " shows why it stopped.";
    return std::string();
}

}  // namespace diagnostic
