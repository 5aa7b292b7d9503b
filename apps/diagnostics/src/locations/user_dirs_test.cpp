/*
 * Feeds small user-directories files to lookup_documents and checks what it makes of them. The
 * first test compares the directory found, or that there is none; the second compares the reason
 * given when there is none. Contents come from in-memory files, apart from two real paths that
 * test failures to open or read.
 */
#include "locations/user_dirs.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "memory_file.h"

namespace diagnostic {
namespace {

// In the "escapes undone" case the last byte counts as the closing quote although a backslash
// stands before it. What lies between is /a\\b\"c\, which becomes /a\b"c: each backslash gives way
// to the byte after it, and the trailing one is dropped.
TEST(UserDirs, FindsTheDocumentsDirectory) {
    const std::string home = "/home/u";
    struct Case {
        const char* what;
        // The two NUL cases pass their length, 75 and 27 bytes, because a string built from a bare
        // literal would end at the first NUL and lose the part under test.
        std::string content;
        std::optional<std::string> documents;
    } cases[] = {
        {"relative to home", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
        {"absolute, blanks around", "  XDG_DOCUMENTS_DIR \t=  \"/data/docs\"\t\n", "/data/docs"},
        {"last line without line feed", "XDG_DOCUMENTS_DIR=\"/data/docs\"", "/data/docs"},
        {"among other keys and comments",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n",
         "/home/u/Docs"},
        {"disabled, then a later line decides", "XDG_DOCUMENTS_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"/later\"\n", "/later"},
        {"the first usable line wins", "XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/first"},
        {"unquoted value", "XDG_DOCUMENTS_DIR=$HOME/Documents\n", std::nullopt},
        {"carriage returns stay in the line", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\r\n", std::nullopt},
        {"escaped blank", "XDG_DOCUMENTS_DIR=\"$HOME/My\\ Documents\"\n", "/home/u/My Documents"},
        {"escapes undone", "XDG_DOCUMENTS_DIR=\"/a\\\\b\\\"c\\\"\n", "/a\\b\"c"},
        {"$HOME elsewhere is literal", "XDG_DOCUMENTS_DIR=\"/x/$HOME/~\"\n", "/x/$HOME/~"},
        {"tilde is literal, so relative", "XDG_DOCUMENTS_DIR=\"~/Documents\"\n", std::nullopt},
        {"relative value", "XDG_DOCUMENTS_DIR=\"Documents\"\n", std::nullopt},
        {"empty value", "XDG_DOCUMENTS_DIR=\"\"\n", std::nullopt},
        {"single quote character", "XDG_DOCUMENTS_DIR=\"\n", std::nullopt},
        {"key too short", "XDG_DIR=\"/x\"\n", std::nullopt},
        {"key case matters", "xdg_documents_dir=\"/x\"\n", std::nullopt},
        {"no equals sign", "XDG_DOCUMENTS_DIR \"/x\"\n", std::nullopt},
        {"empty file", "", std::nullopt},
        {"value with equals sign", "XDG_DOCUMENTS_DIR=\"/a=b\"\n", "/a=b"},
        // The system would take the path as ending at the NUL: thesis.odt itself.
        {"a NUL makes the line unusable",
         std::string("XDG_DOCUMENTS_DIR=\"$HOME/Documents/thesis.odt\0\"\nXDG_DOCUMENTS_DIR=\"/later\"\n", 75),
         "/later"},
        {"a NUL anywhere in the line", std::string("XDG_DOCUMENTS_DIR=\"/data\"\0\n", 27), std::nullopt},
    };
    // The lone quote character needs the parser's length test: it is both first and last byte of
    // the value, so it would otherwise pass as quoted.
    for (const auto& c : cases) {
        const testing_support::MemoryFile file(c.content);
        const auto found = lookup_documents(file.path(), home);
        // Mapping failure to an empty optional lets one comparison cover both outcomes; the reason
        // is left to the next test.
        EXPECT_EQ(found ? std::optional<sys::Path>(*found) : std::nullopt, c.documents) << c.what;
    }
}

// Why there is none, for the hint: of the first Documents line, else of the file.
TEST(UserDirs, SaysWhyItNamesNoDocuments) {
    const sys::Path home = "/home/u";
    const struct {
        const char* what;
        std::string content;
        NoDocuments why;
    } cases[] = {
        {"no line", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", NoDocuments::NoLine},
        {"empty", "", NoDocuments::NoLine},
        {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Documents\n", NoDocuments::Unquoted},
        {"CR LF line ends", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\r\n", NoDocuments::CarriageReturn},
        {"tilde", "XDG_DOCUMENTS_DIR=\"~/Documents\"\n", NoDocuments::Unsupported},
        {"turned off", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", NoDocuments::Unsupported},
        {"the first line decides", "XDG_DOCUMENTS_DIR=x\nXDG_DOCUMENTS_DIR=\"y\"\n", NoDocuments::Unquoted},
    };
    // In the last case "x" is unquoted and "y" is quoted but relative. The reason is stored only
    // once, so the first line's Unquoted stays. The CR case shows that trimming removes blanks and
    // tabs but leaves the CR, which makes that reason recognisable.
    for (const auto& c : cases) {
        const testing_support::MemoryFile file(c.content);
        const auto found = lookup_documents(file.path(), home);
        // Stops the test here, since error() has a meaning only for a failed lookup.
        ASSERT_FALSE(found.ok()) << c.what;
        EXPECT_EQ(found.error(), c.why) << c.what;
    }
    const auto missing = lookup_documents("/nonexistent/user-dirs.dirs", home);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), NoDocuments::NoFile);
    // A directory exists but cannot be read as a regular file, so the answer must be Unreadable
    // rather than NoFile.
    const auto directory = lookup_documents("/", home);
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error(), NoDocuments::Unreadable);
}

}  // namespace
}  // namespace diagnostic
