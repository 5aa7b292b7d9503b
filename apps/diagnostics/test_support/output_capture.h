#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

/// A FILE* whose text can be read back, for code that prints its messages.
class OutputCapture {
public:
    OutputCapture() : file_(::open_memstream(&buffer_, &size_)) {}
    ~OutputCapture() {
        std::fclose(file_);
        std::free(buffer_);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::FILE* file() const { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

}  // namespace testing_support
