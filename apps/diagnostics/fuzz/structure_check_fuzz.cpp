// Fuzz target: a settings file through the settings check as the program
// runs it (with both templates), and the streaming record reader (with and
// without long strings filtered) against the JSON document reader.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "checks/settings/db_diagnostic.h"
#include "checks/settings/json_reader.h"
#include "checks/settings/record_stream.h"
#include "checks/settings/string_filter.h"
#include "checks/settings/structure_check.h"
#include "checks/settings/templates.h"
#include "sys/regular_file.h"

namespace {

/// A file in memory holding the input, reached by path like a real one.
struct InputFile {
    InputFile(const std::uint8_t* data, std::size_t size) : fd(::memfd_create("db.json", MFD_CLOEXEC)) {
        if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~InputFile() { ::close(fd); }
    std::optional<diagnostic::RecordSet> records(std::size_t string_limit) const {
        auto file = sys::RegularFile::open(path);
        if (!file) std::abort();
        return diagnostic::stream_records(*file, nullptr, string_limit);
    }
    int fd;
    std::string path;
};

/// The records as the streaming reader gives them with `limit`: every name
/// longer than that is its stand-in.
diagnostic::RecordSet as_filtered(const diagnostic::RecordSet& whole, std::size_t limit) {
    diagnostic::RecordSet out;
    for (const auto& r : whole) {
        std::optional<std::string> parent;
        if (r.parent) parent = diagnostic::StringFilter::stand_in(*r.parent, limit);
        out.insert({diagnostic::StringFilter::stand_in(r.name, limit), r.kind, parent});
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const InputFile input(data, size);
    for (const char* json_template : {diagnostic::DB_TEMPLATE, diagnostic::LOCAL_TEMPLATE}) {
        const std::string error = diagnostic::DbDiagnostic(json_template, input.path).run().error;
        if (!error.empty() && error.rfind(input.path + " doesn't match schema", 0) != 0) std::abort();
    }
    // The streaming reader accepts what the document reader accepts, with the same records.
    const auto value = diagnostic::parse_json(content);
    const auto streamed = input.records(diagnostic::MAX_HELD_STRING);
    if (value.has_value() != streamed.has_value()) std::abort();
    // With a limit that makes most strings long, the string filter must not
    // change a verdict, and long names must stay as distinct as they were.
    constexpr std::size_t kTinyLimit = 3;
    const auto filtered = input.records(kTinyLimit);
    if (value.has_value() != filtered.has_value()) std::abort();
    if (value) {
        diagnostic::RecordSet whole;
        diagnostic::collect_records(*value, std::nullopt, whole);
        // Keys beyond the held limit are stand-ins with the program's limit too.
        if (as_filtered(whole, diagnostic::MAX_HELD_STRING) != *streamed) std::abort();
        if (as_filtered(whole, kTinyLimit) != *filtered) std::abort();
        // What the reader accepts, it accepts again once written back out.
        if (!diagnostic::parse_json(value->dump())) std::abort();
    }
    return 0;
}
