#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace diagnostic {

/// What a person at a terminal sees while the program works: one line on
/// standard error that overwrites itself. Once a step has lasted about a
/// second, a ticker thread draws it, at most four times a second: what the
/// program waits for and for how long, or how far the packing of the
/// report has come. It is erased before any line goes to standard output
/// or standard error, and before the program ends, so every line shows
/// whole. Unless standard error is a terminal fit for it, nothing of it is
/// ever written. It is no log record and never reaches standard output.
class Status {
public:
    /// The program's one status line; silent until `start_if_terminal`.
    static Status& line();

    /// Turns hints on when standard error is a terminal, and the line too
    /// when that terminal takes cursor controls (TERM set, not "dumb").
    void start_if_terminal();
    /// Erases the line and stops the ticker; the line stays off from then on.
    void stop() noexcept;
    /// Whether the line is on, so that progress is worth counting.
    bool on() const;
    /// Whether hints reach a person: standard error is a terminal.
    bool hints_on() const;

    /// A step has started; after about a second `what` (safe text) shows, with the time waited.
    void begin(std::string what);
    /// Packing the report has started: `files` files of `bytes` bytes in all.
    void begin_packing(std::uint64_t files, std::uint64_t bytes);
    /// The packing of the next file, shown by its entry name (any bytes), has started.
    void packing(const std::string& entry_name);
    /// `bytes` more of the files' data have been packed.
    void packed(std::uint64_t bytes);
    /// The step has ended; the line is erased.
    void end();

    /// Writes `text` to `out` with the line erased first; the ticker waits
    /// meanwhile, so the text shows whole. Every line the program writes
    /// to standard output or standard error goes through here.
    void write(std::FILE* out, std::string_view text);
    /// Runs `write_out` (which writes to standard error) with the line erased.
    template <typename Write>
    void while_erased(Write write_out) {
        std::lock_guard<std::mutex> lock(mutex_);
        erase_locked();
        write_out();
    }
    /// One line of advice on standard error for the person at the terminal,
    /// made of safe text; nothing off a terminal, and nothing the second time.
    void hint(const std::string& text);

private:
    Status() = default;
    ~Status();

    void tick() noexcept;
    void draw_locked();
    void erase_locked();
    std::string text_locked(std::chrono::steady_clock::time_point now, int columns) const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
    bool tty_ = false, on_ = false, stopping_ = false, visible_ = false;
    std::set<std::string> hints_shown_;
    // The step under way.
    bool active_ = false, packing_ = false;
    std::chrono::steady_clock::time_point since_;
    std::string what_;
    std::uint64_t files_total_ = 0, files_started_ = 0, bytes_total_ = 0, bytes_done_ = 0;
};

/// Writes `line` and a line feed on `stream`, the status line erased first:
/// every message of the run goes through here.
void say(std::FILE* stream, const std::string& line);

}  // namespace diagnostic
