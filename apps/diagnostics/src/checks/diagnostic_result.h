#pragma once
#include <optional>
#include <string>
#include <utility>

namespace diagnostic {

/// What a failed check found, as far as advice cares: after every check,
/// one finding may explain another (the service stopped explains the
/// missing process), and only the cause keeps its hint.
enum class Finding : unsigned char {
    Other,
    ProgramsNone,     // none of the product's programs beside this one
    ProgramsSome,     // some of them, not all
    ProcessMissing,   // no kestrow-core runs
    NoUserManager,    // systemctl --user reached no manager
    UnitMissing,      // no unit file for the service
    UnitDown,         // the unit is there but not active: masked, failed, stopped
    PingSilent,       // nothing listens on the service's port
    PingAnswered,     // something answered the ping with a failure status
    PingOther,        // any other failed ping
    PortTaken,        // the answer came from another program: the service does not run
    SettingsMissing,  // a settings file does not exist
    SettingsDamaged,  // one that exists but is unreadable or not as expected
};

/// The outcome of one check: it passed exactly when `error` is empty.
struct DiagnosticResult {
    std::string name;   // label of the check that made it
    std::string error;  // why it failed; empty when it passed
    // What the person at the terminal can do about the failure, as safe
    // text; never in standard output or the summary.
    std::string hint;
    Finding finding = Finding::Other;  // for advice only, when it failed
    // Why it failed, for support's scripts (summary.json): a short stable
    // code ("refused", "missing"), with the HTTP status and the proxy's
    // host:port where they tell more. Never in standard output.
    std::string cause;
    std::optional<long> status;
    std::string proxy;
    // The label as standard output shows it (run_checks sets it): the
    // first check's result carries an empty name.
    std::string label;

    /// A passed result for the check with this label.
    explicit DiagnosticResult(std::string check_name) : name(std::move(check_name)) {}

    bool passed() const { return error.empty(); }
};

/// "OK\n", or "FAIL\n Reason: <error>\n" with the error text unchanged.
std::string text_form(const DiagnosticResult& result);

/// A label and " ... ": what the console shows while the check runs.
std::string label_line(const std::string& label);

/// A label, " ... ", then the result's text form: the layout of the console and the summary.
std::string check_line(const std::string& label, const DiagnosticResult& result);

}  // namespace diagnostic
