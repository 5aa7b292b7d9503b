#pragma once
// The settings check's streaming reader fed as the program feeds it: from a
// regular file, here one in memory.
#include <cstddef>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "checks/settings/record_stream.h"
#include "memory_file.h"
#include "sys/regular_file.h"

namespace testing_support {

/// The records stream_records finds in `text` read from a file.
inline std::optional<diagnostic::RecordSet> streamed(const std::string& text, const std::set<std::string>* names,
                                                     std::size_t string_limit = diagnostic::MAX_HELD_STRING) {
    const MemoryFile file(text);
    auto opened = sys::RegularFile::open(file.path());
    if (!opened) throw std::runtime_error("a memory file could not be opened");
    return diagnostic::stream_records(*opened, names, string_limit);
}

}  // namespace testing_support
