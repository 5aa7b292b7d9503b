/*
 * Tests the check for a program file beside the running one, against a temporary directory holding
 * entries of several kinds, and the path helper that finds that directory. Expected messages are
 * compared whole, so a change of wording in the check must be made here too.
 */
#include "diagnostic/binaries/binary_diagnostic.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace diagnostic {
namespace {

using testing_support::TempDir;

TEST(BinaryDiagnostic, LooksBesideTheProgramWhateverKindOfEntry) {
    TempDir install;
    testing_support::write_file(install / "kestrow", "#!/bin/sh\n");
    ::chmod((install / "kestrow").c_str(), 0644);  // not executable: still present
    // A directory under the program's name is expected to count as present.
    testing_support::make_dirs(install / "kestrow-core");
    testing_support::write_file(install / "target", "x");
    // The next two links differ only in their target: the one that leads to a file counts as
    // present, the dangling one as not found, so the lookup has to follow links.
    ASSERT_EQ(::symlink((install / "target").c_str(), (install / "kestrow-service").c_str()), 0);
    ASSERT_EQ(::symlink((install / "missing").c_str(), (install / "kestrow-tray").c_str()), 0);
    const std::string program = install / "kestrow-diagnostics";

    struct Case {
        const char* binary;
        // Empty when the check is to pass.
        std::string error;
    } cases[] = {
        {"kestrow", ""},
        {"kestrow-core", ""},
        {"kestrow-service", ""},
        {"kestrow-tray", "Binary " + install.path() + "/kestrow-tray not found!"},
        {"kestrow-absent", "Binary " + install.path() + "/kestrow-absent not found!"},
    };
    for (const auto& c : cases) {
        const BinaryDiagnostic check(c.binary);
        EXPECT_EQ(check.name(), std::string("Checking binary ") + c.binary);
        const auto result = check.check_beside(program);
        EXPECT_EQ(result.name, std::string("Checking binary ") + c.binary);
        EXPECT_EQ(result.error, c.error) << c.binary;
    }
}

// Paths from which no directory can be had each give their own error, before any file is looked
// for.
TEST(BinaryDiagnostic, ProgramPathFaults) {
    const BinaryDiagnostic check("kestrow-core");
    EXPECT_EQ(check.check_beside(std::nullopt).error, "Diagnostic tool has no path");
    EXPECT_EQ(check.check_beside(sys::Path("/")).error, "Diagnostic tool is at file system root");
    // The root directory gets one separator only.
    EXPECT_EQ(check.check_beside(sys::Path("/kestrow-diagnostics")).error, "Binary /kestrow-core not found!");
    // Bytes that are not UTF-8 are shown as U+FFFD.
    EXPECT_EQ(check.check_beside(sys::Path("/no\xFFsuch/kestrow-diagnostics")).error,
              "Binary /no\xEF\xBF\xBDsuch/kestrow-core not found!");
}

TEST(ParentDirectory, DropsTheLastComponent) {
    EXPECT_EQ(parent_directory("/x/kestrow-diagnostics"), sys::Path("/x"));
    EXPECT_EQ(parent_directory("/a/b/c"), sys::Path("/a/b"));
    EXPECT_EQ(parent_directory("/kestrow-diagnostics"), sys::Path("/"));
    // The whole run of separators goes, not just one: "/a", not "/a/".
    EXPECT_EQ(parent_directory("/a//b"), sys::Path("/a"));
    // A bare name has an empty parent, which is distinct from having none, as "/" and "" do.
    EXPECT_EQ(parent_directory("name"), sys::Path(""));
    EXPECT_EQ(parent_directory("/"), std::nullopt);
    EXPECT_EQ(parent_directory(""), std::nullopt);
}

}  // namespace
}  // namespace diagnostic
