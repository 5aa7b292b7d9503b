#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sys/path.h"
#include "sys/regular_file.h"

namespace sys {

/// Reads a regular file one line at a time (a line ends at a line feed),
/// holding at most one line and one read buffer, whatever the file's size.
/// Reads no further than the size the file had when it was opened.
class LineReader {
public:
    /// Lines longer than `max_line` bytes are passed over whole.
    LineReader(const Path& path, std::size_t max_line);

    /// Whether the file could be opened as a regular file.
    bool ok() const { return file_.has_value(); }

    /// The next line without its line feed; none at the end or on a read error.
    /// The view is valid until the next call.
    std::optional<std::string_view> next();

private:
    bool fill();

    std::optional<RegularFile> file_;
    std::size_t max_line_;
    std::uint64_t left_ = 0;  // bytes still to read, from the size at open
    std::string buffer_;
    std::size_t begin_ = 0, end_ = 0;  // unread bytes of buffer_
    std::string line_;
    bool done_ = false;
};

}  // namespace sys
