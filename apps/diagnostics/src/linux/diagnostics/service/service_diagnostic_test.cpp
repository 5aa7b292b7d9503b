/*
 * Drives the service check with a fake runner that replays fixed output pieces and a wait status,
 * so no systemd is needed. One table pins the error text for each answer, another pins the start
 * of the hint and the finding. Each case gets its own fake and check, so nothing carries over from
 * one case to the next.
 */
#include "diagnostic/hint_text.h"
#include "linux/diagnostics/service/service_diagnostic.h"

#include <sys/wait.h>

#include <map>

#include <gtest/gtest.h>

namespace diagnostic {
namespace {

const std::string kNotInstalled = "Service \"kestrow.service\" is not installed";
const std::string kNotRunning = "Service \"kestrow.service\" is not running";

/// A systemctl that answers with `pieces` and then ends with `wait_status`.
struct FakeRunner {
    // Each element reaches the check as a separate callback, so the way a case splits its text is
    // part of what it tests.
    std::vector<std::string> pieces;
    // A raw wait status as waitpid reports it, not an exit code; build normal exits with exited().
    int wait_status = 0;
    // When false, the runner returns an error in place of the status, as for a program that was
    // not found.
    bool started = true;
    std::vector<std::string> argv;  // what the check asked to run

    // The returned function captures this, so the fake must outlive the check that holds it and
    // must not be moved or copied in between.
    ServiceDiagnostic::ChildRunner runner() {
        return [this](const std::vector<std::string>& args, const std::function<void(std::string_view)>& on_output) {
            argv = args;
            // The whole output is delivered before the status is returned, so the check sees a
            // finished scan when it judges.
            for (const auto& p : pieces) on_output(p);
            return started ? sys::Result<int>(wait_status) : sys::Result<int>(sys::Error{"not found"});
        };
    }
};

// On Linux the exit code sits in the second byte of a wait status and a terminating signal in the
// low bits. exited(1) is therefore 256, while a bare SIGKILL, which is 9, reads as death by that
// signal.
constexpr int exited(int code) { return code << 8; }

// The exit status outranks the output: a complete answer with exit code 4 or a signal death still
// counts as not installed. The \xFF case puts its bad byte after both texts, which catches a scan
// that stops validating once it has found them.
TEST(ServiceDiagnostic, JudgesTheAnswer) {
    using Pieces = std::vector<std::string>;
    struct Case {
        const char* what;
        Pieces output;
        int wait_status;
        std::string error;
    } cases[] = {
        {"loaded and active", {"LoadState=loaded\nActiveState=active\n"}, exited(0), ""},
        {"order does not matter", {"ActiveState=active\nLoadState=loaded\n"}, exited(0), ""},
        {"no line breaks needed", {"xLoadState=loadedActiveState=activex"}, exited(0), ""},
        {"texts split between pieces", {"LoadSt", "ate=loaded\nActive", "State=act", "ive\n"}, exited(0), ""},
        {"not found", {"LoadState=not-found\nActiveState=inactive\n"}, exited(0), kNotInstalled},
        {"loaded, inactive", {"LoadState=loaded\nActiveState=inactive\n"}, exited(0), kNotRunning},
        {"activating is not active", {"LoadState=loaded\nActiveState=activating\n"}, exited(0), kNotRunning},
        {"deactivating is not active", {"LoadState=loaded\nActiveState=deactivating\n"}, exited(0), kNotRunning},
        {"not installed wins", {"ActiveState=active\n"}, exited(0), kNotInstalled},
        {"empty output", {}, exited(0), kNotInstalled},
        {"case matters", {"loadstate=loaded\nActiveState=active\n"}, exited(0), kNotInstalled},
        {"no user manager", {}, exited(1), kNotInstalled},
        {"good answer, bad status", {"LoadState=loaded\nActiveState=active\n"}, exited(4), kNotInstalled},
        {"killed by a signal", {"LoadState=loaded\nActiveState=active\n"}, SIGKILL, kNotInstalled},
        {"invalid UTF-8", {"LoadState=loaded\nActiveState=active\n\xFF"}, exited(0), "Failed to load service file"},
        {"UTF-8 split between pieces", {"LoadState=loaded ActiveState=active \xC3", "\xA9"}, exited(0), ""},
    };
    // In the split case "ActiveState=active" spans three pieces. After the second piece the tail
    // is "ate=loaded\nActive", after the third "d\nActiveState=act", and "ive" then completes the
    // text.
    for (const auto& c : cases) {
        FakeRunner fake{c.output, c.wait_status, true, {}};
        const ServiceDiagnostic check("kestrow.service", fake.runner());
        // The label is fixed at construction, so the name can be shown before the check has run.
        EXPECT_EQ(check.name(), "Checking service \"kestrow.service\"");
        const auto result = check.run();
        EXPECT_EQ(result.name, "Checking service \"kestrow.service\"");
        EXPECT_EQ(result.error, c.error) << c.what;
        // The arguments are compared as a whole, so their order counts too: the unit comes last,
        // after the properties.
        EXPECT_EQ(fake.argv, (std::vector<std::string>{"systemctl", "--user", "show", "-pLoadState", "-pActiveState",
                                                       "-pSubState", "-pResult", "kestrow.service"}));
    }
}

// The default status of 0 would pass for a clean exit, so the expected text shows that a failed
// start is judged before any status or output.
TEST(ServiceDiagnostic, SystemctlThatCannotBeRun) {
    FakeRunner fake;
    fake.started = false;
    EXPECT_EQ(ServiceDiagnostic("kestrow.service", fake.runner()).run().error, "Failed to load service info");
}

// Each state of the unit gets the remedy for that state.
TEST(ServiceDiagnostic, TheHintFollowsTheUnitsState) {
    const struct {
        // Also the key into the findings map below; renaming a case here without renaming it there
        // changes the finding it expects.
        const char* what;
        std::vector<std::string> output;
        int wait_status;
        std::string hint;  // its start
    } cases[] = {
        {"not found", {"LoadState=not-found\nActiveState=inactive\nSubState=dead\nResult=success\n"}, exited(0),
         "Hint: systemd finds no unit file for kestrow.service (LoadState=not-found), so Kestrow's service is not "
         "installed for this user. Reinstall Kestrow"},
        {"masked", {"LoadState=masked\nActiveState=inactive\n"}, exited(0),
         "Hint: kestrow.service is masked, so systemd will not start it. Unmask it and start it: systemctl --user "
         "unmask kestrow.service and systemctl --user start kestrow.service."},
        {"a fault in the unit file", {"LoadState=bad-setting\nActiveState=inactive\n"}, exited(0),
         "Hint: systemd could not load kestrow.service (LoadState=bad-setting)"},
        {"inactive", {"LoadState=loaded\nActiveState=inactive\nSubState=dead\nResult=success\n"}, exited(0),
         "Hint: kestrow.service is installed but not running (inactive, dead). Start it: systemctl --user start "
         "kestrow.service. If it stops again, journalctl --user -u kestrow.service says why."},
        {"failed", {"LoadState=loaded\nActiveState=failed\nSubState=failed\nResult=exit-code"}, exited(0),
         "Hint: kestrow.service failed (Result=exit-code). journalctl --user -u kestrow.service shows why; then "
         "start it again: systemctl --user start kestrow.service."},
        {"restarting", {"LoadState=loaded\nActive", "State=activating\nSubState=auto-", "restart\n"}, exited(0),
         "Hint: kestrow.service keeps stopping and systemd is restarting it (activating, auto-restart)."},
        {"starting", {"LoadState=loaded\nActiveState=activating\nSubState=start\n"}, exited(0),
         "Hint: kestrow.service is starting (activating, start). Run this again in a minute"},
        {"stopping", {"LoadState=loaded\nActiveState=deactivating\nSubState=stop-sigterm\n"}, exited(0),
         "Hint: kestrow.service is stopping (deactivating, stop-sigterm)."},
        {"no user manager", {}, exited(1), "Hint: systemctl --user reached no systemd user manager for this user"},
        {"active", {"LoadState=loaded\nActiveState=active\nSubState=running\n"}, exited(0), ""},
    };
    // What advice learns: no manager and no unit stand apart from a unit that is not active.
    const std::map<std::string, Finding> findings = {
        {"not found", Finding::UnitMissing}, {"no user manager", Finding::NoUserManager}, {"active", Finding::Other}};
    for (const auto& c : cases) {
        FakeRunner fake{c.output, c.wait_status, true, {}};
        const auto result = ServiceDiagnostic("kestrow.service", fake.runner()).run();
        const auto found = findings.find(c.what);
        // A case without an entry in the map expects UnitDown, so masked, failed and starting
        // units need none. The active case expects Other because run() sets a finding only when
        // there is an error.
        EXPECT_EQ(result.finding, found == findings.end() ? Finding::UnitDown : found->second) << c.what;
        // The expected texts are written without the hint's marking, so it is taken off before
        // comparing.
        const auto hint = unmarked(result.hint);
        // The other branch tests for a prefix: rfind from position 0 returns 0 only if the hint
        // starts with the expected text. An empty text is a prefix of everything, so "no hint"
        // needs an exact comparison.
        if (c.hint.empty())
            EXPECT_EQ(hint, "") << c.what;
        else
            EXPECT_EQ(hint.rfind(c.hint, 0), 0u) << c.what << ": " << hint;
    }
}

}  // namespace
}  // namespace diagnostic
