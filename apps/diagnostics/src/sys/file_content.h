#pragma once
#include <string>

#include "sys/path.h"

namespace sys {

/// The whole content of a regular file, or why it could not be had.
struct FileContent {
    enum class Status { Ok, OpenFailed, NotRegular, ReadFailed };

    Status status = Status::Ok;
    std::string data;

    bool ok() const { return status == Status::Ok; }
};

/// Reads a regular file whole, links followed; anything else (a directory,
/// a FIFO, a device such as /dev/zero) is refused before a byte is read.
FileContent read_regular_file(const Path& path);

}  // namespace sys
