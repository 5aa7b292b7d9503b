#pragma once
#include <string>

namespace testing_support {

/// A regular file in memory holding `content`, reached by a path
/// (/proc/self/fd/N) as the program reaches its files; gone when released.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& content);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace testing_support
