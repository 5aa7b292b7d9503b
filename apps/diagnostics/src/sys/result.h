#pragma once
#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace sys {

/// The failures that callers tell apart; everything else is Other.
enum class ErrorKind {
    Other,
    NotFound,        // no such file or directory
    NotADirectory,   // a part of the path is not a directory
    IsADirectory,    // a directory stands where a file was meant
    AccessDenied,    // no permission, or a read-only file system
    NoSpace,         // the disk or the user's quota is full
    FileTooLarge,    // past the file-size limit (ulimit -f)
    OutOfMemory,
    NotRegular,      // open, but not a regular file
    BeyondFormat,    // more than the file format can hold (a ZIP entry's 4 GiB)
};

/// Why an operation failed, as the user is shown it. `os_error` is the
/// errno when the system reported the failure, 0 for the program's own.
struct Error {
    std::string text;
    int os_error = 0;
    ErrorKind kind = ErrorKind::Other;

    /// The system's description of `error_number`, then " (os error N)".
    static Error from_os(int error_number);
    /// Memory that ran short, as the system would say it.
    static Error out_of_memory();
    /// The system's own words for an OS error ("No such file or
    /// directory"), or the text of the program's own.
    std::string reason() const;
    /// Whether the path names nothing: no such file, or a part of it is no directory.
    bool missing() const { return kind == ErrorKind::NotFound || kind == ErrorKind::NotADirectory; }
};

/// What an operation that can fail gives: its value, or why it failed (an
/// Error, or a failure type of the caller's domain). The compiler refuses
/// to let one be dropped unread.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    /// The value, or `fallback` when it failed.
    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

    /// Why it failed; asked only of a failed one.
    const E& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, E> state_;
};

/// An operation that gives nothing but success or why it failed.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    /// Why it failed; asked only of a failed one.
    const E& error() const {
        assert(!ok());
        return *error_;
    }

private:
    std::optional<E> error_;
};

}  // namespace sys
