#include "sys/writable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "sys/background_sync.h"

namespace sys {
namespace {

class DescriptorFile final : public WritableFile {
public:
    explicit DescriptorFile(Fd fd) : fd_(std::move(fd)), flusher_([fd = fd_.get()] { return flush_data(fd); }) {}

    Result<void> write_at(std::uint64_t offset, const void* data, std::size_t size, std::size_t& written) override {
        const auto* bytes = static_cast<const char*>(data);
        written = 0;
        while (written < size) {
            const ssize_t n =
                ::pwrite(fd_.get(), bytes + written, size - written, static_cast<off_t>(offset + written));
            if (n < 0 && errno == EINTR) continue;
            // No progress without an error code is a device that takes no more.
            if (n <= 0) return Error::from_os(n < 0 ? errno : EIO);
            written += static_cast<std::size_t>(n);
        }
        return {};
    }

    Result<void> truncate(std::uint64_t size) override {
        while (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0)
            if (errno != EINTR) return Error::from_os(errno);
        return {};
    }

    void start_writeback(std::uint64_t offset, std::uint64_t size) override {
        // Whatever it says, sync decides: a failure here shows there.
        (void)::sync_file_range(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
        flusher_.written();
    }

    Result<void> sync() override {
        const int flush_error = flusher_.stop();
        // EINVAL: the file system has no flush of its own (a pipe-like special file).
        if (::fsync(fd_.get()) != 0 && errno != EINVAL) return Error::from_os(errno);
        if (flush_error != 0) return Error::from_os(flush_error);  // told once, to the flush that met it
        return {};
    }

    Result<void> close() override {
        (void)flusher_.stop();  // no flush of a closed, perhaps reused, number
        // Closed whatever the outcome: a second close could hit a reused number.
        if (::close(fd_.release()) != 0 && errno != EINTR) return Error::from_os(errno);
        return {};
    }

private:
    static int flush_data(int fd) {
        while (::fdatasync(fd) != 0) {
            if (errno == EINVAL) return 0;  // nothing to flush, as in sync
            if (errno != EINTR) return errno;
        }
        return 0;
    }

    Fd fd_;
    BackgroundSync flusher_;  // after fd_: stopped before the descriptor is closed
};

}  // namespace

std::unique_ptr<WritableFile> writable_file(Fd fd) { return std::make_unique<DescriptorFile>(std::move(fd)); }

}  // namespace sys
