/*
 * Runs ServiceDiagnostic against scripted answers, so no systemctl is started. A FakeRunner lends
 * the check two callbacks and notes each argument list it is handed, so a test sees both what was
 * asked and in which order: the check's own question first, the hint's second. The tables pair
 * output and a raw wait status with the expected error, hint, finding or cause. The callbacks
 * point back at the fake, which must therefore outlive the check made from it and stay where it
 * is.
 */
#include "checks/hint_text.h"
#include "checks/service/service_diagnostic.h"

#include <signal.h>
#include <sys/wait.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace diagnostic {
namespace {

const std::string kNotInstalled = "Service \"kestrow.service\" is not installed";
const std::string kNotRunning = "Service \"kestrow.service\" is not running";

/// A systemctl that answers the check with `pieces` and then ends with
/// `wait_status`, and answers the hint's second question with `more`.
struct FakeRunner {
    // Each piece is one call of the output callback, so a property split over two entries tests
    // that the scan carries text over between calls.
    std::vector<std::string> pieces;
    int wait_status = 0;
    bool started = true;
    std::string more;
    std::vector<std::vector<std::string>> calls;  // what was asked to run, in order

    ServiceDiagnostic::ChildRunner runner() {
        return [this](const std::vector<std::string>& args, const std::function<void(std::string_view)>& on_output) {
            calls.push_back(args);
            for (const auto& p : pieces) on_output(p);
            // The pieces go out before the status comes back, as with a real child; a runner that
            // could not start gives an error in place of any status.
            return started ? sys::Result<int>(wait_status) : sys::Result<int>(sys::Error{"not found"});
        };
    }
    ServiceDiagnostic::BoundedRunner asker() {
        return [this](const std::vector<std::string>& args, std::chrono::milliseconds limit, std::size_t max_output) {
            calls.push_back(args);
            sys::BoundedRun run;
            // run() asks with 5000 ms and 4096 bytes, well inside these bounds. A question with no
            // real limit gets an error and no output, so the hints that quote SubState or Result
            // would no longer match.
            if (limit <= std::chrono::milliseconds(0) || limit > std::chrono::seconds(10) || max_output > 65536) {
                run.error = sys::Error{"unbounded"};
                return run;
            }
            run.output = more;
            run.status = 0;
            return run;
        };
    }
    ServiceDiagnostic check() { return ServiceDiagnostic("kestrow.service", runner(), asker()); }
};

// Vectors compare element by element, so the order of the -p options counts: it is that of
// ServiceOutputScan::kChecked here, and of kMore in the next list.
const std::vector<std::string> kCheckArgv = {"systemctl",     "--user",         "show",
                                             "-pLoadState",   "-pActiveState",  "kestrow.service"};
const std::vector<std::string> kMoreArgv = {"systemctl", "--user", "show", "-pSubState", "-pResult", "kestrow.service"};

// A wait status on Linux keeps the exit code in the second byte and a killing signal in the low
// bits: exited(4) is 1024, while a bare SIGKILL, 9, reads as death by that signal.
constexpr int exited(int code) { return code << 8; }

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
    for (const auto& c : cases) {
        // The initializer is positional: pieces, wait_status, started, more, calls. A new fake for
        // each row starts with an empty call list, and a second question gets an empty answer.
        FakeRunner fake{c.output, c.wait_status, true, {}, {}};
        const ServiceDiagnostic check = fake.check();
        EXPECT_EQ(check.name(), "Checking service \"kestrow.service\"");
        const auto result = check.run();
        EXPECT_EQ(result.name, "Checking service \"kestrow.service\"");
        EXPECT_EQ(result.error, c.error) << c.what;
        // The check's one child, exactly; a second question only for a
        // loaded unit that is not running, whose hint needs it.
        ASSERT_FALSE(fake.calls.empty()) << c.what;
        EXPECT_EQ(fake.calls[0], kCheckArgv) << c.what;
        if (c.error == kNotRunning) {
            // A fatal assertion, since reading calls[1] after a single call would run past the end
            // of the vector.
            ASSERT_EQ(fake.calls.size(), 2u) << c.what;
            EXPECT_EQ(fake.calls[1], kMoreArgv) << c.what;
        } else {
            EXPECT_EQ(fake.calls.size(), 1u) << c.what;
        }
    }
}

TEST(ServiceDiagnostic, SystemctlThatCannotBeRun) {
    FakeRunner fake;
    // wait_status stays 0, so only the runner's error can fail this check. The attempt is recorded
    // before it fails, hence one call, and no second question follows.
    fake.started = false;
    EXPECT_EQ(fake.check().run().error, "Failed to load service info");
    EXPECT_EQ(fake.calls.size(), 1u);
}

// Each state of the unit gets the remedy for that state.
TEST(ServiceDiagnostic, TheHintFollowsTheUnitsState) {
    const struct {
        const char* what;
        std::vector<std::string> output;
        int wait_status;
        // The failed row ends without a line break, so a value that runs to the end of the output
        // must count too.
        std::string more;  // the answer to the hint's second question
        std::string hint;  // its start
    } cases[] = {
        {"not found", {"LoadState=not-found\nActiveState=inactive\n"}, exited(0), "",
         "Hint: systemd finds no unit file for kestrow.service (LoadState=not-found), so Kestrow's service is not "
         "installed for this user. Reinstall Kestrow"},
        {"masked", {"LoadState=masked\nActiveState=inactive\n"}, exited(0), "",
         "Hint: kestrow.service is masked, so systemd will not start it. Unmask it and start it: systemctl --user "
         "unmask kestrow.service and systemctl --user start kestrow.service."},
        {"a fault in the unit file", {"LoadState=bad-setting\nActiveState=inactive\n"}, exited(0), "",
         "Hint: systemd could not load kestrow.service (LoadState=bad-setting)"},
        {"inactive", {"LoadState=loaded\nActiveState=inactive\n"}, exited(0), "SubState=dead\nResult=success\n",
         "Hint: kestrow.service is installed but not running (inactive, dead). Start it: systemctl --user start "
         "kestrow.service. If it stops again, journalctl --user -u kestrow.service says why."},
        {"failed", {"LoadState=loaded\nActiveState=failed\n"}, exited(0), "SubState=failed\nResult=exit-code",
         "Hint: kestrow.service failed (Result=exit-code). journalctl --user -u kestrow.service shows why; then "
         "start it again: systemctl --user start kestrow.service."},
        {"failed, no more said", {"LoadState=loaded\nActiveState=failed\n"}, exited(0), "",
         "Hint: kestrow.service failed. journalctl --user -u kestrow.service shows why"},
        {"restarting", {"LoadState=loaded\nActive", "State=activating\n"}, exited(0), "SubState=auto-restart\n",
         "Hint: kestrow.service keeps stopping and systemd is restarting it (activating, auto-restart)."},
        {"starting", {"LoadState=loaded\nActiveState=activating\n"}, exited(0), "SubState=start\n",
         "Hint: kestrow.service is starting (activating, start). Run this again in a minute"},
        {"stopping", {"LoadState=loaded\nActiveState=deactivating\n"}, exited(0), "SubState=stop-sigterm\n",
         "Hint: kestrow.service is stopping (deactivating, stop-sigterm)."},
        {"no user manager", {}, exited(1), "", "Hint: systemctl --user reached no systemd user manager for this user"},
        {"active", {"LoadState=loaded\nActiveState=active\n"}, exited(0), "", ""},
    };
    // What advice learns: no manager and no unit stand apart from a unit that is not active.
    const std::map<std::string, Finding> findings = {
        {"not found", Finding::UnitMissing}, {"no user manager", Finding::NoUserManager}, {"active", Finding::Other}};
    for (const auto& c : cases) {
        FakeRunner fake{c.output, c.wait_status, true, c.more, {}};
        const auto result = fake.check().run();
        // Rows are matched by their what text, and a row not in the map is expected to give
        // UnitDown, masked and bad-setting units included. Renaming a listed row without its map
        // entry changes what is expected of it.
        const auto found = findings.find(c.what);
        // The active row expects Other, the value left when run() sets no finding, which it does
        // only after an error.
        EXPECT_EQ(result.finding, found == findings.end() ? Finding::UnitDown : found->second) << c.what;
        const auto hint = unmarked(result.hint);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // An empty prefix would match whatever hint came, so a row without a hint is compared in
        // full.
        if (c.hint.empty())
            EXPECT_EQ(hint, "") << c.what;
        else
            EXPECT_EQ(hint.rfind(c.hint, 0), 0u) << c.what << ": " << hint;
    }
}

// Each verdict's short cause, for support's scripts; none when it passed.
TEST(ServiceDiagnostic, EachVerdictHasItsCause) {
    const struct {
        std::string output;
        int wait_status;
        // A killed child gives no-user-manager even after a good answer: the status outweighs the
        // output.
        const char* cause;
    } cases[] = {
        {"LoadState=loaded\nActiveState=active\n", exited(0), ""},
        {"", exited(1), "no-user-manager"},
        {"LoadState=loaded\nActiveState=active\n", SIGKILL, "no-user-manager"},
        {"LoadState=not-found\nActiveState=inactive\n", exited(0), "not-installed"},
        {"LoadState=masked\nActiveState=inactive\n", exited(0), "masked"},
        {"LoadState=bad-setting\nActiveState=inactive\n", exited(0), "unit-error"},
        {"LoadState=loaded\nActiveState=failed\n", exited(0), "failed"},
        {"LoadState=loaded\nActiveState=inactive\n", exited(0), "inactive"},
        {"LoadState=loaded\nActiveState=activating\n", exited(0), "activating"},
        {"LoadState=loaded\nActiveState=active\n\xFF", exited(0), "unreadable"},
    };
    for (const auto& c : cases) {
        // The output goes in as one piece, so the row with no text feeds a single empty piece,
        // where an empty list would feed none.
        FakeRunner fake{{c.output}, c.wait_status, true, {}, {}};
        EXPECT_EQ(fake.check().run().cause, c.cause) << c.output;
    }
}

}  // namespace
}  // namespace diagnostic
