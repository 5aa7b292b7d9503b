#include "console/console.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "checks/hint_text.h"
#include "console/status_text.h"
#include "sys/signal_mask.h"
#include "sys/signals.h"
#include "sys/system_names.h"
#include "sys/terminal.h"
#include "sys/utf8.h"
#include "sys/watchdog.h"

namespace diagnostic {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietFor = std::chrono::seconds(1);         // a step this short shows nothing
constexpr auto kRefresh = std::chrono::milliseconds(250);   // at most four drawings a second
// A line this short survives a terminal that is narrowed while it shows:
// one that reflowed into two rows would leave the first behind.
constexpr int kWidest = 72;
// A terminal without cursor controls hears of a step only when it is long.
constexpr auto kPlainAfter = std::chrono::seconds(2);
// Advice reads best in lines no longer than this, however wide the terminal.
constexpr int kWidestText = 100;
// Lines after the first of a hint or the closing line start this far in.
constexpr int kHangingIndent = 2;

}  // namespace

Console::~Console() { stop(); }

void Console::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    // Hints are plain lines: any terminal shows them. The line needs cursor controls.
    tty_ = sys::is_terminal(err_);
    ascii_ = !sys::locale_is_utf8();
    // A terminal without cursor controls gets no redraws, only one plain line for a long step.
    plain_ = !sys::is_capable_terminal(err_);
    if (ticking_locked() || !tty_) return;
    try {
        // The ticker takes no signal: the program's handlers run on its main thread.
        const sys::BlockedSignals blocked;
        ticker_ = std::thread([this] { tick(); });
    } catch (const std::exception&) {
        // Without a thread there is no line: the run itself goes on as ever.
    }
}

void Console::stop() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        erase_locked();
        try {
            finish_locked();
        } catch (...) {
            // Memory short at the very end: the held hints are lost, nothing else.
        }
        sys::set_stop_line(std::string());  // the run has ended its own way
        tty_ = false;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

bool Console::status_on() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ticking_locked();
}

bool Console::ticking_locked() const {
    // stopping_ first: once it is set, stop may be joining the thread.
    return !stopping_ && ticker_.joinable();
}

void Console::begin(std::string what, int limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_locked();
    step_ = Step::Waiting;
    plain_said_ = false;
    since_ = Clock::now();
    what_ = std::move(what);
    limit_ = limit;
}

void Console::begin_packing(std::uint64_t files, std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_locked();
    step_ = Step::Packing;
    plain_said_ = false;
    since_ = Clock::now();
    what_.clear();
    files_total_ = files;
    bytes_total_ = bytes;
    files_started_ = bytes_done_ = 0;
}

void Console::packing(const std::string& entry_name) {
    sys::note_progress();
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a line that can be drawn shows the name: spare every log the escaping.
    if (ticking_locked()) what_ = sys::display_text(entry_name);
    ++files_started_;
}

void Console::packed(std::uint64_t bytes) {
    sys::note_progress();
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_done_ += bytes;
}

void Console::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_locked();
    step_ = Step::None;
}

void Console::write(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_locked();
    // Line-buffered: a line feed inside sends it out while the ticker waits.
    std::fwrite(text.data(), 1, text.size(), out_);
}

void Console::say(const std::string& line) { write(line + "\n"); }

void Console::error(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_locked();
    std::fflush(out_);  // after the lines it is about
    // On a terminal it breaks between words like every other line there; elsewhere it is kept as it is.
    sys::write_quietly(err_, tty_ ? wrapped(line, "", kHangingIndent) : shown(line) + "\n");
}

void Console::hint(const std::string& text, Topic topic) {
    if (text.find(whole(kManualByName)) != std::string::npos) find_manual_page();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tty_ || closed_ || text.empty() || !hints_shown_.insert(text).second) return;
    held_.push_back(Advice{topic, text});
}

void Console::summary(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    summary_ = std::move(text);
}

void Console::close(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tty_ || closed_) return;
    finish_locked();
    if (!text.empty()) sys::write_quietly(err_, wrapped(text, "", kHangingIndent));
}

void Console::finish_locked() {
    if (!tty_ || closed_) return;
    closed_ = true;
    erase_locked();
    std::fflush(out_);  // after every line of the run
    std::string block;
    const auto advice = folded_advice(held_);
    held_.clear();
    if (!advice.empty()) {
        block += "What to do next:\n";
        for (std::size_t i = 0; i < advice.size(); ++i) {
            std::string step = advice[i];
            if (step.rfind("Hint: ", 0) == 0) step.erase(0, 6);
            block += wrapped(step, std::to_string(i + 1) + ". ", 0);
        }
    }
    if (!summary_.empty()) block += wrapped(summary_, "", kHangingIndent);
    if (!block.empty()) sys::write_quietly(err_, block);
}

std::string Console::shown(const std::string& text) const {
    std::string result = text;
    if (!manual_page_.empty()) {
        const std::string by_name = whole(kManualByName), by_path = whole("man " + manual_page_);
        for (auto at = result.find(by_name); at != std::string::npos; at = result.find(by_name, at + by_path.size()))
            result.replace(at, by_name.size(), by_path);
    }
    return ascii_ ? sys::ascii_text(result) : result;
}

void Console::set_manual_page_finder(std::function<std::optional<std::string>()> find) {
    std::lock_guard<std::mutex> lock(mutex_);
    find_manual_page_ = std::move(find);
}

void Console::find_manual_page() {
    std::function<std::optional<std::string>()> find;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!tty_ || !find_manual_page_) return;
        find.swap(find_manual_page_);
    }
    const auto page = find();
    std::lock_guard<std::mutex> lock(mutex_);
    if (page) manual_page_ = *page;
}

std::string Console::wrapped(const std::string& text, const std::string& first, int indent) const {
    const int width = std::min(sys::terminal_columns(err_), kWidestText);
    std::string block;
    const auto lines = wrap_text(shown(text), width - static_cast<int>(first.size()), indent);
    for (std::size_t i = 0; i < lines.size(); ++i) block += (i == 0 ? first : std::string(first.size(), ' ')) + lines[i] + "\n";
    return block;
}

std::string Console::stop_block_locked(const std::string& line) const {
    // The handler writes to standard error itself: only the real one, on a terminal.
    // Wrapped now, to the terminal as it is: the handler can only write what is prepared.
    std::string block = tty_ && err_ == STDERR_FILENO && !line.empty() ? wrapped(line, "", kHangingIndent) : std::string();
    if (!block.empty() && block.back() == '\n') block.pop_back();  // the handler ends it
    return block;
}

void Console::on_stop(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    sys::set_stop_line(stop_block_locked(line));
}

sys::ReadyStopLine Console::ready_stop_line(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sys::ReadyStopLine(stop_block_locked(line));
}

void Console::tick() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, kRefresh);
        if (stopping_) break;
        if (step_ == Step::None) continue;
        if (!plain_ && Clock::now() - since_ >= kQuietFor) {
            draw_locked();
        } else if (plain_ && !plain_said_ && Clock::now() - since_ >= kPlainAfter) {
            plain_said_ = true;
            sys::write_quietly(err_, shown(plain_line_locked()) + "\n");
        }
    }
}

std::string Console::plain_line_locked() const {
    if (step_ != Step::Packing) return what_ + (limit_ > 0 ? " (at most " + std::to_string(limit_) + " s)" : "") + " ...";
    return "Packing the report: " + std::to_string(files_total_) + (files_total_ == 1 ? " file, " : " files, ") +
           human_size(bytes_total_) + " ...";
}

void Console::draw_locked() {
    // Measured at every drawing, so a terminal narrowed meanwhile gets a line that fits.
    const std::string text = text_locked(Clock::now(), std::min(sys::terminal_columns(err_), kWidest));
    visible_ = true;
    sys::set_terminal_line_visible(true);  // before it shows, so a signal never misses it
    sys::write_quietly(err_, "\r" + text + "\x1b[K");
}

void Console::erase_locked() {
    if (!visible_) return;
    sys::write_quietly(err_, sys::ERASE_LINE);
    visible_ = false;
    sys::set_terminal_line_visible(false);
}

std::string Console::text_locked(Clock::time_point now, int columns) const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - since_).count();
    const std::string name = ascii_ ? sys::ascii_text(what_) : what_;
    if (step_ != Step::Packing)
        return fit_status(name + " " +
                              whole("(" + std::to_string(seconds) +
                                    (limit_ > 0 ? " of " + std::to_string(limit_) : std::string()) + " s)"),
                          columns);
    // Words that mean nothing apart are marked whole: a number keeps its unit.
    std::string text = "Packing";
    if (bytes_total_ > 0) text += " " + std::to_string(std::min<std::uint64_t>(100, bytes_done_ * 100 / bytes_total_)) + "%";
    text += ", " + whole(std::to_string(std::min(files_started_, files_total_)) + "/" + std::to_string(files_total_) +
                         " files");
    text += ", " + whole(size_of_total(std::min(bytes_done_, bytes_total_), bytes_total_));
    if (!name.empty()) text += ": " + name;
    return fit_status(text, columns);
}

}  // namespace diagnostic
