/*
 * Runs the check on real temporary directories and on made-up program paths, and compares the
 * exact error and hint texts. The program path is injected through a lambda, so no test depends on
 * where the test binary itself lies. The first two tests build the check without siblings and look
 * at names and errors; the last one supplies the sibling list and looks at the hint alone.
 */
#include "checks/binaries/binary_diagnostic.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "checks/hint_text.h"
#include "temp_dir.h"

namespace diagnostic {
namespace {

using testing_support::TempDir;

// Five names are tried in one directory: a file, a directory and a link to an existing file count
// as present, while a dangling link and a name never created give the error.
TEST(BinaryDiagnostic, LooksBesideTheProgramWhateverKindOfEntry) {
    TempDir install;
    testing_support::write_file(install / "kestrow", "#!/bin/sh\n");
    ::chmod((install / "kestrow").c_str(), 0644);  // not executable: still present
    testing_support::make_dirs(install / "kestrow-core");
    testing_support::write_file(install / "target", "x");
    ASSERT_EQ(::symlink((install / "target").c_str(), (install / "kestrow-service").c_str()), 0);
    // The target "missing" is never created, so following this link fails and kestrow-tray counts
    // as absent.
    ASSERT_EQ(::symlink((install / "missing").c_str(), (install / "kestrow-tray").c_str()), 0);
    // No file of this name is created: the check uses the path only for its parent directory.
    const std::string program = install / "kestrow-diagnostics";

    struct Case {
        const char* binary;
        std::string error;
    } cases[] = {
        {"kestrow", ""},
        {"kestrow-core", ""},
        {"kestrow-service", ""},
        {"kestrow-tray", "Binary " + install.path() + "/kestrow-tray not found!"},
        {"kestrow-absent", "Binary " + install.path() + "/kestrow-absent not found!"},
    };
    for (const auto& c : cases) {
        const BinaryDiagnostic check(c.binary, [&] { return sys::Result<sys::Path>(program); });
        EXPECT_EQ(check.name(), std::string("Checking binary ") + c.binary);
        const auto result = check.run();
        EXPECT_EQ(result.name, std::string("Checking binary ") + c.binary);
        EXPECT_EQ(result.error, c.error) << c.binary;
    }
}

// Each path fault has its own error, and the last two cases reach the file lookup. A parent of "/"
// must give "/kestrow-core", not "//kestrow-core", and the byte \xFF must show as the three bytes
// of U+FFFD.
TEST(BinaryDiagnostic, ProgramPathFaults) {
    struct Case {
        sys::Result<sys::Path> program;
        std::string error;
    } cases[] = {
        {sys::Error{"gone"}, "Diagnostic tool has no path"},
        {sys::Path("/"), "Diagnostic tool is at file system root"},
        {sys::Path("/kestrow-diagnostics"), "Binary /kestrow-core not found!"},  // one separator after the root
        {sys::Path("/no\xFFsuch/kestrow-diagnostics"), "Binary /no\xEF\xBF\xBDsuch/kestrow-core not found!"},
    };
    for (const auto& c : cases) {
        const BinaryDiagnostic check("kestrow-core", [&] { return c.program; });
        EXPECT_EQ(check.run().error, c.error);
    }
}

// Some programs missing is an incomplete installation; all of them, a tool
// in the wrong place; started through a link, both directories are named.
TEST(BinaryDiagnostic, TheHintTellsTheCauseApart) {
    const std::vector<std::string> programs = {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"};
    TempDir product, elsewhere;
    // kestrow-tray is left out, so product holds three of the four programs and elsewhere holds
    // none.
    for (const char* name : {"kestrow", "kestrow-core", "kestrow-service"}) testing_support::write_file(product / name, "");
    const auto hint = [&](const std::string& tool_dir, std::optional<sys::Path> started_from) {
        const sys::Path program = tool_dir + "/kestrow-diagnostics";
        const BinaryDiagnostic check("kestrow-tray", [program] { return sys::Result<sys::Path>(program); },
                                     BinaryDiagnostic::Siblings{programs, std::move(started_from)});
        // The marks around paths and commands are dropped here, so the expected texts can be
        // written as they read.
        return unmarked(check.run().hint);
    };
    EXPECT_EQ(hint(product.path(), std::nullopt),
              "Hint: Kestrow's installation in " + product.path() + " is incomplete: kestrow-tray is missing, while "
              "kestrow, kestrow-core and kestrow-service are there. Reinstall Kestrow.");
    const std::string none = "Hint: none of Kestrow's programs is in " + elsewhere.path() +
                             ", where they are looked for: the directory of this program's real path.";
    // The start directory equals the searched one, so no link is mentioned.
    EXPECT_EQ(hint(elsewhere.path(), elsewhere.path()),
              none + " Install kestrow-diagnostics in the directory that holds Kestrow's programs (man "
                     "kestrow-diagnostics, WHERE TO INSTALL), or install Kestrow.");
    // The two directories differ, so the hint names both and its command copies from elsewhere to
    // product, with a closing slash on the target.
    EXPECT_EQ(hint(elsewhere.path(), product.path()),
              none + " It was started through a link in " + product.path() + ", and a link does not move where it "
                     "looks. If Kestrow's programs are there, install the program itself there: install -m 0755 " +
                     elsewhere.path() + "/kestrow-diagnostics " + product.path() + "/ (man kestrow-diagnostics, "
                     "WHERE TO INSTALL).");
}

}  // namespace
}  // namespace diagnostic
