// The fixed lines of a failed lookup, in the report step and in the
// settings check alike: a path whose status cannot be had, for whatever
// reason, "doesn't exist" and adds nothing; a file that is there but cannot
// be opened says so and leaves its entry, empty, in its place.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "checks/hint_text.h"
#include "checks/settings/db_diagnostic.h"
#include "checks/settings/templates.h"
#include "console/console.h"
#include "process.h"
#include "report/report_archive.h"
#include "temp_dir.h"
#include "zip_reader.h"

namespace diagnostic {
namespace {

using testing_support::TempDir;

/// Runs `work` with no descriptor left to open: the soft limit of open
/// files lowered to the lowest free one, then put back.
template <typename Work>
void with_no_descriptor_left(Work work) {
    rlimit was{};
    ::getrlimit(RLIMIT_NOFILE, &was);
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit low = was;
    low.rlim_cur = static_cast<rlim_t>(lowest_free);
    ::setrlimit(RLIMIT_NOFILE, &low);
    work();
    ::setrlimit(RLIMIT_NOFILE, &was);
}

TEST(FailedLookup, EveryFailedLookupGivesTheFixedLines) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);  // the ordinary user below writes the report here
    testing_support::write_file(dir / "plain.log", "x");
    testing_support::write_file(dir / "closed/a.log", "behind a directory that may not be searched");
    testing_support::write_file(dir / "secret.log", "not for this user");
    testing_support::write_file(dir / "held.log", "{}");
    ASSERT_EQ(::symlink("loop.log", (dir / "loop.log").c_str()), 0);
    ASSERT_EQ(::symlink(std::string(300, 'n').c_str(), (dir / "long.log").c_str()), 0);
    ASSERT_EQ(::symlink("closed/a.log", (dir / "behind.log").c_str()), 0);
    ::chmod((dir / "secret.log").c_str(), 0);
    ::chmod((dir / "closed").c_str(), 0600);  // listable, not searchable

    const struct {
        const char* name;
        const char* unopened;  // why a file that is there could not be opened; none: it doesn't exist
        const char* hint;      // a part of the check's hint: the true cause, off standard output
        bool no_descriptor = false;
    } cases[] = {
        {"none.log", nullptr, "there is no"},
        {"plain.log/below", nullptr, "there is no"},
        {"loop.log", nullptr, "a symbolic link on the way to it loops"},
        {"long.log", nullptr, "File name too long"},
        {"closed/a.log", nullptr, "you may not search a directory on the way"},
        {"behind.log", nullptr, "you may not search a directory on the way"},
        {"secret.log", "Permission denied (os error 13)", "Permission denied"},
        {"held.log", "Too many open files (os error 24)", "Too many open files", true},
    };

    // Root may search and open anything: look as an ordinary user.
    testing_support::RunOptions as_user;
    as_user.uid = testing_support::ordinary_user_if_root();
    const auto child = testing_support::run_function(as_user, [&] {
        for (const auto& c : cases) {
            DiagnosticResult result("");
            const auto check = [&] { result = DbDiagnostic(DB_TEMPLATE, dir / c.name).run(); };
            if (c.no_descriptor)
                with_no_descriptor_left(check);
            else
                check();
            std::printf("check: %s\nhint: %s\n", result.error.c_str(), unmarked(result.hint).c_str());
        }
        std::fflush(stdout);
        Console console(stdout);
        auto archive = ReportArchive::open(dir / "report.zip", console);
        if (!archive) return 3;
        for (const auto& c : cases) {
            const auto add = [&] { archive->add_file(dir / c.name, std::string("logs/") + c.name); };
            if (c.no_descriptor)
                with_no_descriptor_left(add);
            else
                add();
        }
        archive->finish();
        return 0;
    });
    ::chmod((dir / "closed").c_str(), 0700);
    ASSERT_EQ(child.exit_code, 0) << child.err;

    std::string checks, lines = "Creating report ... \n";
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        checks += "check: " + path + (c.unopened ? " can't be opened\n" : " doesn't exist\n");
        lines += c.unopened ? "Can't open file: " + path + " due " + c.unopened + "\n" : "File " + path + " doesn't exist\n";
    }
    lines += "Report is saved into: " + dir / "report.zip\n";
    std::string out_checks, hints;
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto check_end = child.out.find('\n', at);
        const auto hint_end = child.out.find('\n', check_end + 1);
        ASSERT_NE(hint_end, std::string::npos) << child.out.substr(0, 2000);
        out_checks += child.out.substr(at, check_end + 1 - at);
        const std::string hint = child.out.substr(check_end + 1, hint_end - check_end - 1);
        EXPECT_NE(hint.find(cases[i].hint), std::string::npos) << cases[i].name << ": " << hint.substr(0, 400);
        at = hint_end + 1;
    }
    EXPECT_EQ(out_checks, checks);
    EXPECT_EQ(child.out.substr(at), lines);

    // No entry for what doesn't exist; an empty one, in its place, for what could not be opened.
    std::vector<std::string> entries;
    for (const auto& e : testing_support::read_zip(dir / "report.zip")) {
        EXPECT_EQ(e.size, 0u) << e.name;
        entries.push_back(e.name);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"logs/secret.log", "logs/held.log"}));
}

}  // namespace
}  // namespace diagnostic
