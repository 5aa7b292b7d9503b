#include "report/facts/facts_gathering.h"

#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "sys/signal_mask.h"
#include "sys/watchdog.h"

namespace diagnostic {
namespace {

// All a gatherer may throw: what allocates may run short.
constexpr const char* kNoMemory = "not enough memory to gather them";

}  // namespace

GatheredFacts facts_not_gathered(const std::string& why) {
    GatheredFacts facts;
    facts.system_text = "system facts: unknown (" + why + ")\n";
    return facts;
}

FactsGathering::FactsGathering(FactsGatherer gather) : gather_(std::move(gather)) {
    try {
        // Blocked here, blocked in the thread: it inherits the mask.
        const sys::BlockedSignals blocked;
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread: take() gathers them.
    }
}

FactsGathering::~FactsGathering() {
    if (thread_.joinable()) thread_.join();
}

void FactsGathering::note(const std::string& asking, std::chrono::milliseconds limit) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        asking_ = asking;
        limit_ = limit;
        ++asked_;
    }
    changed_.notify_all();
}

void FactsGathering::run() noexcept {
    std::optional<GatheredFacts> facts;
    try {
        facts = gather_([this](const std::string& asking, std::chrono::milliseconds limit) { note(asking, limit); });
    } catch (...) {
        facts.reset();  // nothing may leave a thread
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        facts_ = std::move(facts);
        done_ = true;
    }
    changed_.notify_all();
}

GatheredFacts FactsGathering::take(Console& console, std::chrono::seconds allowance) {
    if (!thread_.joinable()) {
        // Gathered here, on the thread that shows the status line.
        std::optional<GatheredFacts> facts;
        try {
            facts = gather_([&console, allowance](const std::string& asking, std::chrono::milliseconds limit) {
                if (asking.empty()) {
                    console.end();
                    return;
                }
                console.begin("Asking " + asking, static_cast<int>((limit.count() + 999) / 1000));
                sys::watch_step("asking " + asking, allowance);
            });
        } catch (const std::bad_alloc&) {
            facts.reset();
        }
        console.end();
        return facts ? std::move(*facts) : facts_not_gathered(kNoMemory);
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        unsigned shown = 0;
        bool showing = false;
        while (!done_) {
            if (asked_ != shown) {
                shown = asked_;
                if (!asking_.empty()) {
                    console.begin("Asking " + asking_, static_cast<int>((limit_.count() + 999) / 1000));
                    sys::watch_step("asking " + asking_, allowance);
                } else if (showing) {
                    console.end();
                }
                showing = !asking_.empty();
            }
            changed_.wait(lock);
        }
        if (showing) console.end();
    }
    thread_.join();
    if (!facts_) return facts_not_gathered(kNoMemory);
    return std::move(*facts_);
}

}  // namespace diagnostic
