#pragma once
#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "checks/settings/schema_record.h"
#include "checks/settings/string_filter.h"
#include "sys/regular_file.h"

namespace diagnostic {

/// The records of the JSON text of an open regular file (as collect_records
/// gives them for its value), judged while the text streams by, without
/// building the document: memory grows with the records kept, not with the
/// text. The file is read no further than the size it had when opened. The
/// text is accepted and refused exactly as parse_json does; a refused text,
/// or a read error, gives none. Only records whose name is in `names` are
/// kept (every record when `names` is null); a repeated key keeps its last
/// value, with everything beneath it. Names of keys longer than
/// `string_limit` bytes are their StringFilter stand-ins: the parser never
/// holds a long string.
/// When the text is refused and `why` is given, it receives the reason in
/// words (the reader's, with its line and column).
std::optional<RecordSet> stream_records(sys::RegularFile& file, const std::set<std::string>* names,
                                        std::size_t string_limit = MAX_HELD_STRING, std::string* why = nullptr);

}  // namespace diagnostic
