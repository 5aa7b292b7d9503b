#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/advice.h"
#include "sys/signals.h"

namespace diagnostic {

/// The program's two standard streams, made once in `main` and handed to
/// whatever prints. Standard output gets the designed lines, byte for byte.
/// Standard error gets, only when it is a terminal, what helps a person:
/// hints, and when the terminal takes cursor controls a status line that
/// overwrites itself. Once a step has lasted about a second, a ticker
/// thread draws that line, at most four times a second: what the program
/// waits for and for how long, or how far the packing of the report has
/// come. It is erased before any other line goes to either stream, and
/// before the program ends, so every line shows whole. A terminal without
/// cursor controls gets instead, from the same thread, one plain line once
/// a step has lasted two seconds.
class Console {
public:
    /// Designed lines go to `out`; the rest to the descriptor `err`
    /// (standard error). Silent on `err` until `start`.
    explicit Console(std::FILE* out = stdout, int err = 2) : out_(out), err_(err) {}
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    /// Turns hints and the ticker on when `err` is a terminal. The line is
    /// redrawn where the terminal takes cursor controls (TERM set, not
    /// "dumb", and known to the terminfo database); any other terminal gets
    /// one plain line per long step.
    void start();
    /// Erases the line and stops the ticker; standard error stays quiet from then on.
    void stop() noexcept;
    /// Whether the ticker runs (on any terminal), so that progress is worth counting.
    bool status_on() const;

    /// Writes `text` to standard output as it is (a label waiting for its result).
    void write(std::string_view text);
    /// Writes `line` and a line feed to standard output.
    void say(const std::string& line);
    /// Writes `line` and a line feed to standard error, after what standard
    /// output holds: one of the program's designed messages there.
    void error(const std::string& line);
    /// One line of advice on standard error for the person at the terminal,
    /// made of safe text with its commands and paths marked `whole`, about
    /// `topic`; nothing off a terminal, nor the second time. Hints are held
    /// to the end of the run: there a cause stands for the symptoms it
    /// explains (`folded_advice`), and the rest show together, causes
    /// first, numbered under "What to do next:" and wrapped to the
    /// terminal, before the summary and the closing line.
    void hint(const std::string& text, Topic topic = Topic::Report);
    /// How to learn where the manual page is when `man kestrow-diagnostics`
    /// would not show it (a shell word for its path); asked once, on a
    /// terminal, when advice first points to the page, which it then names
    /// by that path.
    void set_manual_page_finder(std::function<std::optional<std::string>()> find);
    /// The line that sums up the checks, shown before the closing line.
    void summary(std::string text);
    /// The held hints, the summary, then `text` (safe text, marked as a
    /// hint is): the end of a run on a terminal. Without a closing line, `stop` shows the first two.
    void close(const std::string& text);
    /// The line that a signal which ends the run leaves on the terminal
    /// (safe text); nothing off a terminal. Empty: none.
    void on_stop(const std::string& line);
    /// `line` made ready as `on_stop` makes it, to be published later in a
    /// step that may not word or wrap anything (see sys::ReadyStopLine).
    sys::ReadyStopLine ready_stop_line(const std::string& line) const;
    /// Runs `write_out` (which writes to standard error) with the line erased.
    template <typename Write>
    void while_erased(Write write_out) {
        std::lock_guard<std::mutex> lock(mutex_);
        erase_locked();
        write_out();
    }

    /// A step has started; after about a second `what` (safe text) shows,
    /// with the seconds waited, and of how many at most when `limit` is not 0:
    /// "Waiting for Kestrow's service (2 of 30 s)".
    void begin(std::string what, int limit = 0);
    /// Packing the report has started: `files` files of `bytes` bytes in all.
    void begin_packing(std::uint64_t files, std::uint64_t bytes);
    /// The packing of the next file, shown by its entry name (any bytes), has started.
    void packing(const std::string& entry_name);
    /// `bytes` more of the files' data have been packed.
    void packed(std::uint64_t bytes);
    /// The step has ended; the line is erased.
    void end();

private:
    void tick() noexcept;
    /// Whether the ticker runs and has not been told to stop.
    bool ticking_locked() const;
    void draw_locked();
    void erase_locked();
    /// The status line at `now`, fitted to `columns`.
    std::string text_locked(std::chrono::steady_clock::time_point now, int columns) const;
    /// The one line a plain terminal gets for a long step.
    std::string plain_line_locked() const;
    /// `text` in the terminal's alphabet, the manual page named by its path where man would not find it.
    std::string shown(const std::string& text) const;
    /// `text` shown and wrapped to the terminal: the first line after
    /// `first`, the others under it, indented `indent` more.
    std::string wrapped(const std::string& text, const std::string& first, int indent) const;
    /// The stop line as a handler writes it: wrapped to the terminal as it
    /// is now, without the last line feed; empty off a terminal.
    std::string stop_block_locked(const std::string& line) const;
    /// Asks the finder, once, without holding the lock: it may run man.
    void find_manual_page();
    /// Shows the held hints and the summary, once.
    void finish_locked();

    std::FILE* out_;
    int err_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
    // What the terminal is and takes.
    bool tty_ = false, stopping_ = false, visible_ = false;
    bool ascii_ = false;       // the locale is not UTF-8: standard error gets ASCII only
    bool plain_ = false;       // a terminal without cursor controls: one plain line per long step
    bool plain_said_ = false;  // the step under way has had its plain line
    // Advice.
    std::set<std::string> hints_shown_;
    std::vector<Advice> held_;  // hints waiting for the end of the run
    std::string summary_;
    std::function<std::optional<std::string>()> find_manual_page_;
    std::string manual_page_;  // a shell word; empty: man finds the page by name
    bool closed_ = false;
    // The step under way: none, a wait for something named, or the packing of the report.
    enum class Step { None, Waiting, Packing };
    Step step_ = Step::None;
    std::chrono::steady_clock::time_point since_;
    std::string what_;
    int limit_ = 0;  // seconds the step may take at most; 0: not known
    std::uint64_t files_total_ = 0, files_started_ = 0, bytes_total_ = 0, bytes_done_ = 0;
};

}  // namespace diagnostic
