/*
 * Keeps one line on standard error that says what the run is waiting for, and takes it away before
 * other output is written. begin or begin_packing starts a step, packing and packed move its
 * counts on, and end closes it; a ticker thread redraws the line once a step has lasted a second.
 * Callers and ticker share all state under mutex_, and the functions ending in _locked expect it
 * to be held. Once stop has run, the line can't be started again.
 */
#include "diagnostic/status.h"

#include <unistd.h>

#include <algorithm>

#include "sys/signal_mask.h"
#include "sys/terminal.h"

namespace diagnostic {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietFor = std::chrono::seconds(1);         // a step this short shows nothing
constexpr auto kRefresh = std::chrono::milliseconds(250);   // at most four drawings a second
constexpr char kErase[] = "\r\x1b[K";                        // to the line's start, clear to its end

}  // namespace

void say(std::FILE* stream, const std::string& line) { Status::line().write(stream, line + "\n"); }

std::string human_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Divides until the value is below 1024 or the units run out, so 2831155 bytes become "2.7
    // MiB" and anything huge stays in TiB.
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string fit_to_columns(std::string_view text, int columns) {
    // Leaves the last column free: a line that wrapped could not be erased by going back to its
    // start.
    const int room = std::max(columns - 1, 0);
    int used = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        const auto lead = static_cast<unsigned char>(text[end]);
        std::size_t length = 1;
        // Takes the continuation bytes along with their lead byte, so a character is kept or
        // dropped as a whole.
        if (lead >= 0xC0) {
            while (end + length < text.size() && (static_cast<unsigned char>(text[end + length]) & 0xC0) == 0x80) ++length;
        }
        // Every character beyond ASCII counts as two columns, as the wide ones do; a narrow one
        // only makes the text shorter than it need be. With 6 columns there is room for 5: two
        // letters and one such character use 4, and a second would need 6.
        const int width = lead < 0x80 ? 1 : 2;
        if (used + width > room) break;
        used += width;
        end += length;
    }
    return std::string(text.substr(0, end));
}

Status& Status::line() {
    static Status instance;
    return instance;
}

// Destroying a thread that was not joined would end the program, so the ticker is joined first.
Status::~Status() { stop(); }

void Status::start_if_terminal() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on_ || stopping_ || !sys::is_capable_terminal(STDERR_FILENO)) return;
    try {
        // The ticker takes no signal: the program's handlers run on its main thread.
        const sys::BlockedSignals blocked;
        // A new thread inherits the signal mask of the one that starts it, so the signals must be
        // blocked at this point. The ticker then waits for mutex_ until this function returns.
        ticker_ = std::thread([this] { tick(); });
        on_ = true;
    } catch (const std::exception&) {
        // Without a thread there is no line: the run itself goes on as ever.
    }
}

void Status::stop() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        erase_locked();
        on_ = false;
    }
    // The lock is released by now: the ticker needs it to wake and see stopping_, so joining while
    // holding it would never end.
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

bool Status::on() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return on_;
}

void Status::begin(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_locked();
    active_ = true;
    packing_ = false;
    since_ = Clock::now();
    what_ = std::move(what);
}

void Status::begin_packing(std::uint64_t files, std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_locked();
    active_ = packing_ = true;
    since_ = Clock::now();
    what_.clear();
    files_total_ = files;
    bytes_total_ = bytes;
    // Zeroed together with the new totals, so a second packing does not go on from the first one's
    // counts.
    files_started_ = bytes_done_ = 0;
}

void Status::packing(const std::string& entry_name) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = entry_name;
    // Counted when a file starts, so "3 of 8" means that the third is under way.
    ++files_started_;
}

void Status::packed(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_done_ += bytes;
}

void Status::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_locked();
    active_ = packing_ = false;
}

void Status::write(std::FILE* out, std::string_view text) {
    // Erasing and writing under one lock keeps the ticker from drawing between the two.
    std::lock_guard<std::mutex> lock(mutex_);
    erase_locked();
    // Line-buffered: a line feed inside sends it out while the ticker waits.
    std::fwrite(text.data(), 1, text.size(), out);
}

void Status::hint(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a live status line nothing is written here.
    if (!on_) return;
    erase_locked();
    std::fflush(stdout);  // after the lines it is about
    sys::write_quietly(STDERR_FILENO, text + "\n");
}

void Status::tick() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // Gives up the lock while it waits, so the run can change the state. An early wake only
        // means an early drawing.
        wake_.wait_for(lock, kRefresh);
        if (stopping_) break;
        if (active_ && Clock::now() - since_ >= kQuietFor) draw_locked();
    }
}

void Status::draw_locked() {
    const std::string text = fit_to_columns(text_locked(Clock::now()), sys::terminal_columns(STDERR_FILENO));
    // Writes over the old text and then clears what a longer one left behind, which flickers less
    // than erasing first.
    sys::write_quietly(STDERR_FILENO, "\r" + text + "\x1b[K");
    visible_ = true;
}

void Status::erase_locked() {
    // No escape codes go out unless a line was really drawn.
    if (!visible_) return;
    sys::write_quietly(STDERR_FILENO, kErase);
    visible_ = false;
}

std::string Status::text_locked(Clock::time_point now) const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - since_).count();
    if (!packing_) return what_ + ": " + std::to_string(seconds) + " s";
    std::string text = "Packing the report: " + std::to_string(std::min(files_started_, files_total_)) + " of " +
                       std::to_string(files_total_) + " files, " + human_size(bytes_done_) + " of " +
                       human_size(bytes_total_);
    // The test keeps an empty report from dividing by zero. The share is rounded down, 3 of 8
    // bytes giving 37%, and held at 100 if more was packed than announced.
    if (bytes_total_ > 0)
        text += " (" + std::to_string(std::min<std::uint64_t>(100, bytes_done_ * 100 / bytes_total_)) + "%)";
    if (!what_.empty()) text += ", " + what_;
    return text;
}

}  // namespace diagnostic
