#include "console/advice.h"

#include <gtest/gtest.h>

namespace diagnostic {
namespace {

std::vector<DiagnosticResult> results_with(std::vector<Finding> findings) {
    std::vector<DiagnosticResult> results;
    for (const auto finding : findings) {
        DiagnosticResult r("check");
        r.error = "failed";
        r.finding = finding;
        results.push_back(r);
    }
    return results;
}

// A cause stands for the symptoms it explains; what is left shows causes
// first, whatever order the checks ran in.
TEST(Advice, CausesStandForTheirSymptoms) {
    using T = Topic;
    const struct {
        const char* what;
        std::vector<Advice> given;
        std::vector<std::string> kept;
    } cases[] = {
        {"root explains what the checks found, not the report's troubles",
         {{T::Programs, "programs"}, {T::Unit, "unit"}, {T::Root, "root"}, {T::Report, "disk full"},
          {T::NoDocuments, "no documents"}, {T::Arguments, "arguments"}},
         {"root", "disk full", "arguments"}},
        {"nothing installed",
         {{T::Programs, "programs"}, {T::Process, "process"}, {T::Unit, "unit"}, {T::PingSilent, "silent"},
          {T::SettingsMissing, "no db"}, {T::NotInstalled, "not installed"}, {T::NoLogs, "no logs"}},
         {"not installed"}},
        {"a stopped unit takes the process and a silent port with it",
         {{T::Process, "process"}, {T::Unit, "stopped."}, {T::PingSilent, "silent"}, {T::Settings, "damaged"}},
         {"stopped. That is also why no kestrow-core runs and nothing answers the ping.", "damaged"}},
        {"another program on the port is no symptom of the unit",
         {{T::Process, "process"}, {T::Unit, "failed."}, {T::PortTaken, "taken"}},
         {"failed. That is also why no kestrow-core runs.", "taken"}},
        {"no user manager explains the process",
         {{T::Process, "process"}, {T::NoUserManager, "no manager."}},
         {"no manager. That is also why no kestrow-core runs."}},
        {"a running unit explains nothing", {{T::Process, "process"}, {T::Ping, "answered 500"}},
         {"process", "answered 500"}},
    };
    for (const auto& c : cases) EXPECT_EQ(folded_advice(c.given), c.kept) << c.what;
}

// "Not installed" only when nothing of the product was found at all.
TEST(Advice, NotInstalledOnlyWhenNothingIsThere) {
    using F = Finding;
    const std::vector<F> nothing = {F::ProgramsNone, F::ProgramsNone, F::ProgramsNone, F::ProgramsNone,
                                    F::ProcessMissing, F::UnitMissing, F::PingSilent, F::SettingsMissing,
                                    F::SettingsMissing};
    EXPECT_NE(not_installed_hint(results_with(nothing)), "");
    for (std::size_t i = 0; i < nothing.size(); ++i) {
        if (nothing[i] == F::PingSilent) continue;  // a silent port is no part of the product
        auto found = nothing;
        found[i] = F::Other;  // that check found something of the product
        EXPECT_EQ(not_installed_hint(results_with(found)), "") << i;
    }
    auto no_manager = nothing;
    no_manager[5] = F::NoUserManager;  // outside the session, nothing is known of the unit
    EXPECT_EQ(not_installed_hint(results_with(no_manager)), "");
}

}  // namespace
}  // namespace diagnostic
