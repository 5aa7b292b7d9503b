/*
 * Loads a regular file into memory, turning each way it can fail into a status.
 */
#include "sys/file_content.h"

#include "sys/regular_file.h"

namespace sys {

FileContent read_regular_file(const Path& path) {
    FileContent content;
    RegularFile file(path);
    switch (file.status()) {
        case RegularFile::Status::OpenFailed: content.status = FileContent::Status::OpenFailed; return content;
        case RegularFile::Status::NotRegular: content.status = FileContent::Status::NotRegular; return content;
        case RegularFile::Status::Ok: break;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = file.read(buffer, sizeof buffer);
        // Zero is the end of the file; the status is still the Ok it began with.
        if (n == 0) return content;
        if (n < 0) {
            content.status = FileContent::Status::ReadFailed;
            // Drops what was read before the failure, so a caller never takes part of a file for
            // the whole.
            content.data.clear();
            return content;
        }
        content.data.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace sys
