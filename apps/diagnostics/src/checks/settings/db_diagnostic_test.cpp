/*
 * Checks DbDiagnostic against real files in a temporary directory, from verdict text to hint and
 * cause. Most contents in the structure table are made from the program's own templates: edited()
 * changes one as parsed JSON, with_value() splices raw text into one where the result need not be
 * valid. problems() builds the expected error and canonical() sorts the actual one, so both sides
 * agree on an order the check does not promise. Cases that need another user or an exhausted
 * descriptor table run in a child process, which prints the outcome for the parent to compare.
 */
#include "checks/settings/db_diagnostic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "checks/hint_text.h"
#include "checks/settings/templates.h"
#include "process.h"
#include "temp_dir.h"

namespace diagnostic {
namespace {

using nlohmann::json;
using testing_support::TempDir;

/// The template as a value, changed by `edit`, as text.
std::string edited(const char* json_template, const std::function<void(json&)>& edit) {
    json value = json::parse(json_template);
    edit(value);
    // The json type keeps object members sorted by key, so the text may list them in another order
    // than the template does; the verdict must not depend on that order.
    return value.dump(2);
}

/// An error text with its problem lines sorted, since their order is not fixed.
std::string canonical(const std::string& error) {
    std::vector<std::string> lines;
    std::istringstream in(error);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The first two lines are the verdict and the heading of the problem list; only what follows
    // is sorted. The size test also keeps begin() + 2 inside the vector for an empty or one-line
    // error.
    if (lines.size() > 2) std::sort(lines.begin() + 2, lines.end());
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

/// The template's text with the value `member` has there (its first
/// occurrence) written as `value`, which need not be JSON.
std::string with_value(const char* json_template, const std::string& member, const std::string& value) {
    std::string text = json_template;
    const std::string key = "\"" + member + "\": ";
    // The member must occur in the template with exactly one space after its colon, or the search
    // text is not found.
    const auto at = text.find(key) + key.size();
    // The old value ends at the first comma, line break or closing brace, so it must be a plain
    // one without those characters. In the text "a": 12, the key takes 5 characters, so at is 5,
    // end is 7 and the two digits are replaced.
    const auto end = text.find_first_of(",\n}", at);
    return text.replace(at, end - at, value);
}

std::string problems(const std::string& path, std::vector<std::string> lines) {
    std::string text = path + " doesn't match schema";
    // A missing member has no line of its own in the error, so a file whose only fault is missing
    // members gives this headline alone, as does text that is not JSON.
    if (lines.empty()) return text;
    text += "\n Found problems:";
    std::sort(lines.begin(), lines.end());
    for (const auto& l : lines) text += "\n  " + l;
    return text;
}

TEST(DbDiagnostic, ComparesTheStructureWithTheTemplate) {
    TempDir dir;
    const std::string path = dir / "settings.json";
    // A record is named by its enclosing key and its own: data.security.fingerprint appears as
    // security.fingerprint, and a top-level member by its name alone.
    const auto mismatch = [&](std::vector<std::string> lines) { return problems(path, std::move(lines)); };
    struct Case {
        const char* what;
        const char* json_template;
        std::string text;
        std::string error;
    } cases[] = {
        {"db template itself", DB_TEMPLATE, DB_TEMPLATE, ""},
        {"local template itself", LOCAL_TEMPLATE, LOCAL_TEMPLATE, ""},
        {"more than the template", DB_TEMPLATE, edited(DB_TEMPLATE, [](json& j) {
             j["extra"] = 1;
             j["data"]["hotkeys"]["ctrl"] = {{"deep", {1, 2}}};
             j["data"]["computers"] = {1, {{"x", 1}}};
         }), ""},
        {"more in local's empty objects and arrays", LOCAL_TEMPLATE, edited(LOCAL_TEMPLATE, [](json& j) {
             j["ips"]["a"] = "1.2.3.4";
             j["local_computers"]["pc"] = {{"id", 1}};
             j["local_override"]["args"] = {"--x"};
         }), ""},
        {"values are not compared", DB_TEMPLATE, edited(DB_TEMPLATE, [](json& j) {
             j["data"]["developers"]["corePort"] = 1;
             j["data"]["performance"]["limit"] = 4000.5;
             j["data"]["security"]["encryption"] = false;
         }), ""},
        {"array became an object", DB_TEMPLATE, edited(DB_TEMPLATE, [](json& j) { j["data"]["computers"] = json::object(); }),
         mismatch({"Record data.computers doesn't match schema type"})},
        {"string became null", DB_TEMPLATE, edited(DB_TEMPLATE, [](json& j) { j["data"]["security"]["fingerprint"] = nullptr; }),
         mismatch({"Record security.fingerprint doesn't match schema type"})},
        {"top-level member of another kind", LOCAL_TEMPLATE, edited(LOCAL_TEMPLATE, [](json& j) { j["version"] = "6"; }),
         mismatch({"Record version doesn't match schema type"})},
        {"missing member", DB_TEMPLATE, edited(DB_TEMPLATE, [](json& j) { j["data"].erase("mouse"); }), mismatch({})},
        {"member moved elsewhere", DB_TEMPLATE, edited(DB_TEMPLATE, [](json& j) {
             // The copy under system has the right name and kind but the wrong enclosing key, so
             // corePort counts as missing from developers and the move fails the check.
             j["data"]["system"]["corePort"] = j["data"]["developers"]["corePort"];
             j["data"]["developers"].erase("corePort");
         }), mismatch({})},
        {"wrong kind and a missing member", DB_TEMPLATE, edited(DB_TEMPLATE, [](json& j) {
             // The two faults differ in the report: the wrong kind gets a line, the erased mouse
             // only makes the check fail.
             j["data"]["mainID"]["id"] = 7;
             j["data"].erase("mouse");
         }), mismatch({"Record mainID.id doesn't match schema type"})},
        {"extra same-named member alone passes", DB_TEMPLATE, edited(DB_TEMPLATE, [](json& j) { j["data"]["override"]["id"] = 7; }), ""},
        {"extra same-named member is listed on failure", DB_TEMPLATE, edited(DB_TEMPLATE, [](json& j) {
             // mainID.id is left intact; it is override.id that has the wrong kind. Once the
             // missing mouse fails the check, the listing goes by member name and gives it under
             // the template's record.
             j["data"]["override"]["id"] = 7;
             j["data"].erase("mouse");
         }), mismatch({"Record mainID.id doesn't match schema type"})},
        {"same wrong kind under two parents", DB_TEMPLATE, edited(DB_TEMPLATE, [](json& j) {
             // Each wrong id gives its own line, and both lines read the same, so duplicates must
             // survive the sorting.
             j["data"]["mainID"]["id"] = 7;
             j["data"]["override"]["id"] = 8;
         }), mismatch({"Record mainID.id doesn't match schema type", "Record mainID.id doesn't match schema type"})},
        {"empty file", DB_TEMPLATE, "", mismatch({})},
        {"blank file", DB_TEMPLATE, " \n\t\r\n", mismatch({})},
        {"array root", DB_TEMPLATE, "[]", mismatch({})},
        {"scalar root", DB_TEMPLATE, "15", mismatch({})},
        {"text after the value", DB_TEMPLATE, std::string(DB_TEMPLATE) + " x", mismatch({})},
        {"byte-order mark", DB_TEMPLATE, "\xEF\xBB\xBF" + std::string(DB_TEMPLATE), mismatch({})},
        // Tokens longer than the reader is given whole: judged to their end.
        {"long malformed number", DB_TEMPLATE,
         with_value(DB_TEMPLATE, "key_length", "0e" + std::string(5000, '6') + "e6"), mismatch({})},
        {"long number within a double", DB_TEMPLATE,
         with_value(DB_TEMPLATE, "key_length", "4096." + std::string(5000, '7') + "e-3"), ""},
        {"long number beyond a double", DB_TEMPLATE,
         with_value(DB_TEMPLATE, "key_length", "4096" + std::string(5000, '0')), mismatch({})},
        {"long string to its end", DB_TEMPLATE,
         with_value(DB_TEMPLATE, "fingerprint", "\"" + std::string(5000, 'f') + "\\u00e9\xC3\xA9\""), ""},
        {"long string, bad escape at its end", DB_TEMPLATE,
         with_value(DB_TEMPLATE, "fingerprint", "\"" + std::string(5000, 'f') + "\\x\""), mismatch({})},
        {"long string, invalid UTF-8 at its end", DB_TEMPLATE,
         with_value(DB_TEMPLATE, "fingerprint", "\"" + std::string(5000, 'f') + "\xFF\""), mismatch({})},
        {"long string, a surrogate in UTF-8 at its end", DB_TEMPLATE,
         with_value(DB_TEMPLATE, "fingerprint", "\"" + std::string(5000, 'f') + "\xED\xA0\x80\""), mismatch({})},
        {"repeated key: the last counts", DB_TEMPLATE, "{\"data\": 5," + std::string(DB_TEMPLATE).substr(1), ""},
        {"repeated key: the last breaks it", DB_TEMPLATE,
         std::string(DB_TEMPLATE).substr(0, std::string(DB_TEMPLATE).rfind('}')) + ", \"data\": 5}",
         mismatch({"Record data doesn't match schema type"})},
    };
    // Among the long rows, 4096 with 5000 more zeros is about 4e5003, past a double's limit near
    // 1.8e308, while 4096.777... with e-3 is only about 4.1. A number with two exponents is not
    // JSON whatever its length.
    for (const auto& c : cases) {
        testing_support::write_file(path, c.text);
        const DbDiagnostic check(c.json_template, path);
        const auto result = check.run();
        EXPECT_EQ(result.name, "Checking db structure for " + path);
        EXPECT_EQ(canonical(result.error), c.error) << c.what;
    }
}

TEST(DbDiagnostic, WhatStandsAtThePath) {
    TempDir dir;
    testing_support::make_dirs(dir / "directory");
    // Opening a FIFO for reading normally waits for a writer, and none comes here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // The lookup follows the link to a device whose reading would never end; run() reads regular
    // files only.
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
    // The link itself exists, but following it leads to a name that does not, so it must read as
    // absent.
    ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {dir / "directory", dir / "directory doesn't match schema"},
        {dir / "fifo", dir / "fifo doesn't match schema"},          // must not wait for a writer
        {dir / "zero", dir / "zero doesn't match schema"},          // must not read without end
        {dir / "missing", dir / "missing doesn't exist"},
        {dir / "dangling", dir / "dangling doesn't exist"},
        {dir / "bad\xFF", dir / "bad\xEF\xBF\xBD doesn't exist"},  // shown with U+FFFD
        {"", " doesn't exist"},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(DbDiagnostic(DB_TEMPLATE, c.path).run().error, c.error);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.path;
    }
    EXPECT_EQ(DbDiagnostic(DB_TEMPLATE, "").name(), "Checking db structure for ");
}

TEST(DbDiagnostic, UnreadableFileFailsNamingThePath) {
    TempDir dir;
    const std::string path = dir / "db.json";
    // The content is good, so only the mode, set to 0 next, can fail the check. The directory is
    // opened to others so that the ordinary user can still reach the name.
    testing_support::write_file(path, DB_TEMPLATE);
    ::chmod(path.c_str(), 0);
    ::chmod(dir.path().c_str(), 0755);
    // Root reads anything: check as an ordinary user, in a child process.
    testing_support::RunOptions as_user;
    as_user.uid = testing_support::ordinary_user_if_root();
    const auto child = testing_support::run_function(as_user, [&] {
        // The child only prints, since a failed expectation inside it would not count in the
        // parent. With fputs, a percent sign in the path is not taken as a format.
        std::fputs(DbDiagnostic(DB_TEMPLATE, path).run().error.c_str(), stdout);
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.err;
    // A file's status needs search permission on its directories, not read permission on the file,
    // so this is not reported as missing.
    EXPECT_EQ(child.out, path + " can't be opened");
}

// With no descriptor left the file cannot even be looked up: that is no
// reason to call it missing.
TEST(DbDiagnostic, NoDescriptorLeftIsNotAMissingFile) {
#ifdef KESTROW_SANITIZED
    GTEST_SKIP() << "the sanitizers' own checks need descriptors of their own";
#endif
    TempDir dir;
    const std::string path = dir / "db.json";
    testing_support::write_file(path, DB_TEMPLATE);
    const auto child = testing_support::run_function({}, [&] {
        std::vector<int> held;
        // Opens until the limit is reached and open() returns -1, so run() has no descriptor left
        // for its lookup.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
        const auto result = DbDiagnostic(DB_TEMPLATE, path).run();
        for (int fd : held) ::close(fd);
        std::printf("%s\n%s", result.error.c_str(), unmarked(result.hint).c_str());
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.err;
    // The bracketed words are the system's text for EMFILE. As this is not a denied access, the
    // hint ends there, without the advice on who should own the file.
    EXPECT_EQ(child.out, path + " can't be opened\nHint: " + path + " can't be opened (Too many open files).");
}

// Look-alike faults get their own hint: a document that is no object, every
// wrong kind (a few, then how many more), a damaged file in plain words.
TEST(DbDiagnostic, TheHintNamesTheFault) {
    TempDir dir;
    const std::string path = dir / "local.json";
    // Repeats the text run() builds. The path stands unquoted, so the temporary directory's name
    // must need no shell quoting.
    const std::string fresh = "Restore it from a backup, or move it away (mv " + path + " " + path +
                              ".old) and start Kestrow, which writes a fresh one with its default settings.";
    const struct {
        const char* what;
        std::string content;
        // Only the start is compared: the damaged row stops before the JSON reader's own wording,
        // which is left open. The space or line break that begins some contents must be skipped to
        // find the kind of the top value.
        std::string hint;
    } cases[] = {
        {"an array", " [1,2]", "Hint: " + path + " holds an array at its top, where Kestrow keeps an object of settings "
                               "({ ... }): it is not a Kestrow settings file. " + fresh},
        {"a number", "\n42", "Hint: " + path + " holds a number at its top, where Kestrow keeps an object of settings "
                              "({ ... }): it is not a Kestrow settings file. " + fresh},
        {"two wrong kinds", R"({"version": "6", "data": [], "more": 1})",
         "Hint: in " + path + ", version is a string where a number is expected; data is an array where an object "
         "is expected."},
        {"damaged", "{\"version\": 6,", "Hint: " + path + " is damaged: it is not valid JSON, so Kestrow cannot read its "
                                        "settings. " + fresh + " (The JSON reader says: "},
    };
    for (const auto& c : cases) {
        testing_support::write_file(path, c.content);
        // In the row with two wrong kinds, data as an array is reported once: its member a is not
        // listed as missing besides, and the extra member more is not mentioned.
        const auto hint = unmarked(DbDiagnostic(R"({"version": 1, "data": {"a": 1}})", path).run().hint);
        EXPECT_EQ(hint.rfind(c.hint, 0), 0u) << c.what << ": " << hint;
    }
    // An object with none of the five members: run() shows 3 problems and counts the rest, 5 - 3 =
    // 2.
    testing_support::write_file(path, "{}");
    EXPECT_EQ(unmarked(DbDiagnostic(R"({"a": 1, "b": 1, "c": 1, "d": 1, "e": 1})", path).run().hint),
              "Hint: in " + path + ", a is missing (a number is expected); b is missing (a number is expected); c is "
              "missing (a number is expected); and 2 more.");
    ::unlink(path.c_str());
    testing_support::make_dirs(path);
    EXPECT_EQ(unmarked(DbDiagnostic(DB_TEMPLATE, path).run().hint).rfind("Hint: " + path + " is not a file", 0), 0u);
}

TEST(DbDiagnostic, RunsAgainWithTheSameOutcome) {
    TempDir dir;
    testing_support::write_file(dir / "db.json", "{}");
    // One object serves for each run: run() is const and looks the file up anew each time, so no
    // outcome carries over.
    const DbDiagnostic check(DB_TEMPLATE, dir / "db.json");
    EXPECT_EQ(check.run().error, check.run().error);
    EXPECT_EQ(check.run().error, dir / "db.json doesn't match schema");
}

// Each way a settings file fails has its short cause, for support's scripts.
TEST(DbDiagnostic, EachFailureHasItsCause) {
    TempDir dir;
    testing_support::make_dirs(dir / "directory");
    testing_support::write_file(dir / "broken.json", "{\"a\": ");
    // Valid JSON without the template's members, so it gets past the parser and fails on structure
    // alone.
    testing_support::write_file(dir / "other.json", "{\"a\": 1}");
    testing_support::write_file(dir / "db.json", DB_TEMPLATE);
    const struct {
        std::string path;
        // A directory gives not-a-file rather than not-json: both leave run() without records, so
        // it tests the kind of file first.
        const char* cause;
    } cases[] = {
        {dir / "db.json", ""},
        {dir / "missing", "missing"},
        {dir / "directory", "not-a-file"},
        {dir / "broken.json", "not-json"},
        {dir / "other.json", "structure"},
    };
    for (const auto& c : cases) EXPECT_EQ(DbDiagnostic(DB_TEMPLATE, c.path).run().cause, c.cause) << c.path;
}

}  // namespace
}  // namespace diagnostic
