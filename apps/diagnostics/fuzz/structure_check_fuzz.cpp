// Fuzz target: a settings file's content through the JSON reader, the
// streaming record reader (with and without long strings filtered) and the
// structure comparison with both templates.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "diagnostic/db/json_reader.h"
#include "diagnostic/db/record_stream.h"
#include "diagnostic/db/string_filter.h"
#include "diagnostic/db/structure_check.h"
#include "diagnostic/db/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    for (const char* json_template : {diagnostic::DB_TEMPLATE, diagnostic::LOCAL_TEMPLATE}) {
        const std::string error = diagnostic::structure_error(json_template, content, "p");
        if (!error.empty() && error.rfind("p doesn't match schema", 0) != 0) std::abort();
    }
    // The streaming reader accepts what the document reader accepts, with the same records.
    const auto value = diagnostic::parse_json(content);
    const auto streamed = diagnostic::stream_records(content, nullptr);
    if (value.has_value() != streamed.has_value()) std::abort();
    // With a limit that makes most strings long, the string filter must not
    // change a verdict, and long names must stay as distinct as they were.
    constexpr std::size_t kTinyLimit = 3;
    const auto filtered = diagnostic::stream_records(content, nullptr, kTinyLimit);
    if (value.has_value() != filtered.has_value()) std::abort();
    if (value) {
        diagnostic::RecordSet whole;
        diagnostic::collect_records(*value, std::nullopt, whole);
        if (whole != *streamed) std::abort();
        diagnostic::RecordSet bounded;
        for (const auto& r : whole) {
            std::optional<std::string> parent;
            if (r.parent) parent = diagnostic::StringFilter::stand_in(*r.parent, kTinyLimit);
            bounded.insert({diagnostic::StringFilter::stand_in(r.name, kTinyLimit), r.kind, parent});
        }
        if (bounded != *filtered) std::abort();
        // What the reader accepts, it accepts again once written back out.
        if (!diagnostic::parse_json(value->dump())) std::abort();
    }
    return 0;
}
