#pragma once
#include <cstddef>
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
    /// Opens `path` as a regular file, or says why not. Lines longer than
    /// `max_line` bytes are passed over whole.
    static Result<LineReader> open(const Path& path, std::size_t max_line);

    /// The next line without its line feed, none at the end, or why a read
    /// failed (after which there are no more lines). The view is valid
    /// until the next call.
    Result<std::optional<std::string_view>> next();

private:
    LineReader(RegularFile file, std::size_t max_line);
    /// Reads the next block: false at the end, or with `error_` set.
    bool fill();

    std::optional<RegularFile> file_;
    std::optional<Error> error_;
    std::size_t max_line_;
    std::uint64_t left_ = 0;  // bytes still to read, from the size at open
    std::string buffer_;
    std::size_t begin_ = 0, end_ = 0;  // unread bytes of buffer_
    std::string line_;
    bool done_ = false;
};

}  // namespace sys
