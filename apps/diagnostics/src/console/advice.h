#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "checks/diagnostic_result.h"
#include "sys/port_listener.h"

namespace diagnostic {

/// What a hint is about, causes first: a run shows its hints in this order,
/// and a cause stands for the symptoms it explains, whose hints are left out.
enum class Topic : unsigned char {
    Root,             // run as root: nothing it sees is the desktop user's
    NotInstalled,     // nothing of the product found
    NoUserManager,    // outside the user's session
    Programs,         // product programs missing beside this one
    Unit,             // the service's unit missing or not active
    Process,          // no kestrow-core
    PortTaken,        // another program answers on the service's port
    PingSilent,       // nothing listens on the service's port
    Ping,             // any other ping failure
    SettingsMissing,  // a settings file does not exist
    Settings,         // a settings file is damaged or unreadable
    NoDocuments,      // the report has nowhere to go
    Report,           // the report step's own advice
    NoLogs,           // there is no log directory
    Arguments,        // arguments given, and ignored
};

/// A hint (safe text, marked as `whole` marks) and what it is about.
struct Advice {
    Topic topic = Topic::Report;
    std::string text;
};

/// The topic of a failed check's hint.
Topic topic_of(Finding finding);

/// Whether a hint on `cause` makes one on `symptom` needless: fixing the
/// cause fixes it, or the cause's step is the one to take first.
bool explains(Topic cause, Topic symptom);

/// The hints worth showing, in the order of their topics (the order given
/// within one topic): each one that another explains is left out, and the
/// service's hint says what it stands for.
std::vector<std::string> folded_advice(const std::vector<Advice>& given);

/// The hint for a ping answered by another program than Kestrow's service,
/// which the other checks say does not run: the `owners` of `port` by
/// name and pid, or how to find them when this user may not see them.
std::string port_taken_hint(const std::vector<sys::PortListener>& owners, std::uint16_t port);

/// The one hint for a machine where nothing of the product was found: no
/// program beside this one, no process, no unit and no settings file; empty
/// when something was found. `results` in check-list order.
std::string not_installed_hint(const std::vector<DiagnosticResult>& results);

}  // namespace diagnostic
