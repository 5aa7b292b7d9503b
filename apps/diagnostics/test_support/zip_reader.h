#pragma once
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ZipEntry {
    std::string name;
    int method = 0;
    std::string time;  // "YYYY-MM-DD HH:MM:SS" as stored
    unsigned long long size = 0;
    unsigned long crc = 0;  // as stored; unzip -t has checked the data against it
    int flags = 0;
    std::optional<std::string> data;  // entries up to 64 KiB
};

/// Reads an archive with independent readers: `unzip -t` for integrity and
/// Python's zipfile plus a byte-level check of every header field. Fails
/// the current test on any fault.
std::vector<ZipEntry> read_zip(const std::string& path);

/// The names of the entries, in archive order.
std::vector<std::string> entry_names(const std::vector<ZipEntry>& entries);

/// The entries that the report's designed steps add: the program's own
/// last three, "system.txt", "journal.txt" and "summary.json", left out
/// when they are there.
std::vector<ZipEntry> designed_entries(std::vector<ZipEntry> entries);

/// The data of the entry `name` of the archive, as unzip extracts it
/// (after read_zip has checked the whole archive), whatever its size.
std::string entry_data(const std::string& archive, const std::string& name);

}  // namespace testing_support
