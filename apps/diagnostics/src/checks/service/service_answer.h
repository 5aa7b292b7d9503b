#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "checks/diagnostic_result.h"
#include "sys/child_process.h"
#include "sys/utf8.h"

namespace diagnostic {

/// What the check needs of `systemctl --user show -pLoadState
/// -pActiveState`'s output, judged piece by piece as it arrives, so no more
/// than a line of it is kept: whether all of it is UTF-8 and whether it
/// holds "LoadState=loaded" and "ActiveState=active" anywhere, across piece
/// boundaries too (the verdict); and, for the hint, the value of each
/// property of kChecked and kMore, from the first line that names it. The
/// hint's kMore come from a second answer, scanned alike.
class ServiceOutputScan {
public:
    /// Scans the next piece of the answer.
    void feed(std::string_view piece);

    /// Whether all that was fed is well-formed UTF-8.
    bool valid_utf8() const { return utf8_.valid(); }
    /// Whether the answer holds "LoadState=loaded".
    bool loaded() const { return loaded_; }
    /// Whether the answer holds "ActiveState=active".
    bool active() const { return active_; }
    /// The value of LoadState, ActiveState, SubState or Result; empty when
    /// no line named it (or its line was longer than a line is kept).
    std::string property(std::string_view name) const;

    /// The properties whose values are kept: those the check asks for,
    /// then those only the hint needs.
    static constexpr std::array<std::string_view, 4> kProperties = {"LoadState", "ActiveState", "SubState", "Result"};
    static constexpr std::array<std::string_view, 2> kChecked = {"LoadState", "ActiveState"};
    static constexpr std::array<std::string_view, 2> kMore = {"SubState", "Result"};

private:
    void take_line(std::string_view line);

    sys::Utf8Validator utf8_;
    std::string tail_;  // the last bytes seen, for a text split between pieces
    bool loaded_ = false;
    bool active_ = false;
    std::string line_;  // the line being read, up to a bound
    bool line_too_long_ = false;
    std::array<std::string, kProperties.size()> values_;  // of kProperties, in its order
};

/// Turns how systemctl ended and what its output held into the check's
/// error text (empty: loaded and active).
std::string judge_service_answer(const std::string& unit, const sys::Result<int>& run, const ServiceOutputScan& output);

/// The short stable code of a failed verdict, for support's scripts:
/// "not-run", "no-user-manager", "unreadable", "masked", "unit-error",
/// "not-installed", "failed", "activating", "deactivating" or "inactive".
std::string service_cause(const sys::Result<int>& run, const ServiceOutputScan& output);

/// Whether the hint for that verdict needs kMore: the unit is loaded, not active.
bool hint_needs_more(const sys::Result<int>& run, const ServiceOutputScan& output);
/// What that verdict tells advice: no manager, no unit, or a unit not active.
Finding service_finding(const sys::Result<int>& run, const ServiceOutputScan& output);

/// What the person at the terminal can do about that verdict; empty when
/// the unit is loaded and active. `more` is the scan of the kMore answer
/// (empty when it was not asked or could not be had).
std::string service_hint(const std::string& unit, const sys::Result<int>& run, const ServiceOutputScan& output,
                         const ServiceOutputScan& more);

}  // namespace diagnostic
