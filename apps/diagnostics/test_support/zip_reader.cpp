/*
 * Reads an archive through outside programs. read_zip has unzip test the data and a Python script
 * list the entries as JSON, then turns that listing into ZipEntry values, which the name and
 * filter helpers take. entry_data makes the same checks first and then has unzip print one entry.
 */
#include "zip_reader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "process.h"

namespace testing_support {

std::vector<ZipEntry> read_zip(const std::string& path) {
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    const auto tested = run_program({"/usr/bin/unzip", "-t", "-qq", path}, env);
    EXPECT_EQ(tested.exit_code, 0) << "unzip -t " << path << ":\n" << tested.out << tested.err;

    const auto checked = run_program({"/usr/bin/python3", KESTROW_ZIP_CHECK, path}, env);
    EXPECT_EQ(checked.exit_code, 0) << "header check of " << path << ":\n" << checked.err;
    std::vector<ZipEntry> entries;
    // With exceptions turned off, malformed output gives a discarded value, so the test fails with
    // the script's own text shown.
    const auto listing = nlohmann::json::parse(checked.out, nullptr, false);
    if (listing.is_discarded()) {
        ADD_FAILURE() << "no listing of " << path << ": " << checked.out << checked.err;
        return entries;
    }
    for (const auto& e : listing["entries"]) {
        ZipEntry entry;
        entry.name = e["name"].get<std::string>();
        entry.method = e["method"].get<int>();
        entry.time = e["time"].get<std::string>();
        entry.size = e["size"].get<unsigned long long>();
        entry.crc = e["crc"].get<unsigned long>();
        entry.flags = e["flags"].get<int>();
        // A null leaves the optional empty, which keeps an entry listed without its data apart
        // from an empty one.
        if (!e["data"].is_null()) entry.data = e["data"].get<std::string>();
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::string> entry_names(const std::vector<ZipEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

std::vector<ZipEntry> designed_entries(std::vector<ZipEntry> entries) {
    // Taken from the end: once summary.json is gone, the two text entries are the last pair. They
    // go only together and in this order, so a lone system.txt stays in the result.
    if (!entries.empty() && entries.back().name == "summary.json") entries.pop_back();
    const auto n = entries.size();
    if (n >= 2 && entries[n - 2].name == "system.txt" && entries[n - 1].name == "journal.txt") entries.resize(n - 2);
    return entries;
}

std::string entry_data(const std::string& archive, const std::string& name) {
    (void)read_zip(archive);
    return run_program({"/usr/bin/unzip", "-p", archive, name}, {}).out;
}

}  // namespace testing_support
