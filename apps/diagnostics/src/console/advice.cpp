/*
 * Turns failed checks into a short list of next steps for the person at the terminal. Findings map
 * to topics, and a fixed cause-and-symptom relation between topics decides which hints are dropped
 * before the rest are sorted causes first. Two longer hints, for a taken port and for a missing
 * installation, are worded here as well. The functions keep no state between calls; `Console`
 * holds the hints of a run and passes them to `folded_advice` once, at its end.
 */
#include "console/advice.h"

#include <algorithm>

#include "checks/hint_text.h"
#include "checks/product.h"
#include "sys/utf8.h"

namespace diagnostic {

// Several findings may share a topic, but a silent or taken port keeps its own: `explains` lets a
// stopped unit account for silence, not for another program's answer.
Topic topic_of(Finding finding) {
    switch (finding) {
        case Finding::ProgramsNone:
        case Finding::ProgramsSome: return Topic::Programs;
        case Finding::ProcessMissing: return Topic::Process;
        case Finding::NoUserManager: return Topic::NoUserManager;
        case Finding::UnitMissing:
        case Finding::UnitDown: return Topic::Unit;
        case Finding::PingSilent: return Topic::PingSilent;
        case Finding::PortTaken: return Topic::PortTaken;
        case Finding::PingAnswered:
        case Finding::PingOther: return Topic::Ping;
        case Finding::SettingsMissing: return Topic::SettingsMissing;
        case Finding::SettingsDamaged: return Topic::Settings;
        case Finding::Other: break;
    }
    // Reached by `Finding::Other`, and by a finding added without a case above.
    return Topic::Report;
}

bool explains(Topic cause, Topic symptom) {
    // Without this the Root case would answer true for Root itself, and `folded_advice` would drop
    // the very hint that stands for the others.
    if (cause == symptom) return false;
    switch (cause) {
        case Topic::Root:
            // Its service, settings, Documents and home are root's: what the
            // checks found is not the desktop user's. The report's own
            // troubles (a full disk, a size limit) stay.
            return symptom != Topic::Arguments && symptom != Topic::Report;
        case Topic::NotInstalled:
            return symptom == Topic::NoUserManager || symptom == Topic::Programs || symptom == Topic::Unit ||
                   symptom == Topic::Process || symptom == Topic::PingSilent || symptom == Topic::SettingsMissing ||
                   symptom == Topic::NoLogs;
        case Topic::NoUserManager:
        case Topic::Unit:
            // Without its service, no kestrow-core runs and nothing listens.
            return symptom == Topic::Process || symptom == Topic::PingSilent;
        default:
            return false;
    }
}

std::vector<std::string> folded_advice(const std::vector<Advice>& given) {
    std::vector<Advice> kept;
    for (const auto& advice : given) {
        // Looks in `given`, not `kept`, so the result doesn't depend on the order of the hints,
        // and a cause counts even when it is itself left out.
        const bool explained = std::any_of(given.begin(), given.end(),
                                           [&](const Advice& other) { return explains(other.topic, advice.topic); });
        if (!explained) kept.push_back(advice);
    }
    // Compares enum values, so the declaration order of `Topic` is the display order. The stable
    // sort keeps hints of one topic as they were given.
    std::stable_sort(kept.begin(), kept.end(), [](const Advice& a, const Advice& b) { return a.topic < b.topic; });
    // Asks `given` because the Process and PingSilent hints are already gone from `kept` when a
    // unit hint explains them.
    const auto present = [&given](Topic topic) {
        return std::any_of(given.begin(), given.end(), [topic](const Advice& a) { return a.topic == topic; });
    };
    std::vector<std::string> texts;
    for (auto& advice : kept) {
        if (advice.topic == Topic::Unit || advice.topic == Topic::NoUserManager) {
            std::vector<std::string> also;
            if (present(Topic::Process)) also.push_back("no kestrow-core runs");
            if (present(Topic::PingSilent)) also.push_back("nothing answers the ping");
            // The hint must end as a full sentence: "stopped." becomes "stopped. That is also why
            // no kestrow-core runs."
            if (!also.empty()) advice.text += " That is also why " + joined(also) + ".";
        }
        texts.push_back(std::move(advice.text));
    }
    return texts;
}

std::string port_taken_hint(const std::vector<sys::PortListener>& owners, std::uint16_t port) {
    const std::string where = whole("127.0.0.1:" + std::to_string(port));
    const std::string taken = "Hint: Kestrow's port is taken: ";
    if (owners.empty())
        return taken + "another user's program answers on " + where + ", not Kestrow's service, which does not "
               "run. Find it with " + whole("sudo ss -ltnp 'sport = :" + std::to_string(port) + "'") +
               ", stop it, then start Kestrow's service.";
    std::vector<std::string> named;
    for (std::size_t i = 0; i < owners.size() && i < 3; ++i)
        named.push_back(sys::display_text(owners[i].command.empty() ? "a program" : owners[i].command) + " (pid " +
                        std::to_string(owners[i].pid) + ")");
    // Five owners give three names and "2 more", while the kill command below still lists all five
    // pids.
    if (owners.size() > 3) named.push_back(std::to_string(owners.size() - 3) + " more");
    std::string kill = "kill";
    for (const auto& owner : owners) kill += " " + std::to_string(owner.pid);
    return taken + joined(named) + " answers on " + where + ", not Kestrow's service, which does not run. Stop " +
           (owners.size() == 1 ? "it" : "them") + " (" + whole(kill) + ") or move " +
           (owners.size() == 1 ? "it" : "them") + " to another port, then start Kestrow's service.";
}

std::string not_installed_hint(const std::vector<DiagnosticResult>& results) {
    const auto count = [&results](Finding finding) {
        return std::count_if(results.begin(), results.end(), [finding](const DiagnosticResult& r) {
            // A passed check doesn't count, whatever finding it carries.
            return !r.passed() && r.finding == finding;
        });
    };
    // Four programs, the process, the unit and both settings files.
    if (count(Finding::ProgramsNone) < 4 || count(Finding::ProcessMissing) < 1 || count(Finding::UnitMissing) < 1 ||
        count(Finding::SettingsMissing) < 2)
        return std::string();
    // The page is marked exactly as `whole(kManualByName)` because `Console` searches for that
    // text to replace it with the page's path.
    return "Hint: Kestrow is not installed for this user: none of its programs is beside this one, no kestrow-core "
           "runs, systemd knows no " + std::string(SERVICE_UNIT) +
           " and there are no settings. Install Kestrow, start it once, then run this again. If Kestrow is "
           "installed elsewhere, put kestrow-diagnostics beside its programs (" +
           whole(kManualByName) + ", WHERE TO INSTALL).";
}

}  // namespace diagnostic
