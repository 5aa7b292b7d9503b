/*
 * Splits a regular file into lines through two buffers: fill() loads a block of at most 64 KiB
 * into buffer_, and next() copies from there into line_ until a line feed turns up, so one line
 * may span several blocks. left_ starts at the size seen at open and shrinks with each read, which
 * bounds the reading even if the file grows. Once done_ or error_ is set, later calls to next()
 * return without reading.
 */
#include "sys/line_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace sys {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

Result<LineReader> LineReader::open(const Path& path, std::size_t max_line) {
    auto opened = RegularFile::open(path);
    if (!opened) return opened.error();
    return LineReader(std::move(*opened), max_line);
}

LineReader::LineReader(RegularFile file, std::size_t max_line) : file_(std::move(file)), max_line_(max_line) {
    left_ = static_cast<std::uint64_t>(file_->info().st_size);
}

bool LineReader::fill() {
    if (left_ == 0) return false;
    buffer_.resize(kReadChunk);
    const auto n = file_->read(buffer_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, left_)));
    // A read of 0 bytes while left_ is above 0 means the file got shorter after opening; it ends
    // the lines without an error.
    if (!n || *n == 0) {
        left_ = 0;
        if (!n) {
            done_ = true;  // what is left counts as nothing
            error_ = n.error();
        }
        return false;
    }
    left_ -= *n;
    begin_ = 0;
    end_ = *n;
    return true;
}

Result<std::optional<std::string_view>> LineReader::next() {
    line_.clear();
    bool too_long = false, any = false;
    for (;;) {
        if (error_) return *error_;
        if (done_) return std::optional<std::string_view>();
        if (begin_ == end_ && !fill()) {
            if (error_) return *error_;
            if (done_) return std::optional<std::string_view>();
            done_ = true;  // the end: the last line may lack its line feed
            // After "a\n" any is false here, so no empty second line follows "a".
            if (!any || too_long) return std::optional<std::string_view>();
            return std::optional<std::string_view>(line_);
        }
        any = true;
        const char* start = buffer_.data() + begin_;
        const void* feed = std::memchr(start, '\n', end_ - begin_);
        const std::size_t length = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) : end_ - begin_;
        // Checked before the append, so line_ never outgrows max_line_, even for a line spread
        // over many blocks.
        if (!too_long && line_.size() + length <= max_line_)
            line_.append(start, length);
        else {
            too_long = true;
            line_.clear();
        }
        begin_ += length;
        if (feed == nullptr) continue;
        ++begin_;  // the line feed
        if (!too_long) return std::optional<std::string_view>(line_);
        too_long = false;  // an over-long line is skipped; go on with the next
        any = false;
    }
}

}  // namespace sys
