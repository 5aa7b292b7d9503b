#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "console/console.h"
#include "report/facts/machine_facts.h"

namespace diagnostic {

/// What the facts about the machine and the system came to, and system.txt's text.
struct GatheredFacts {
    MachineFacts machine;
    std::string system_text;
};

/// Says which child the facts wait for, in words for the status line
/// ("dpkg-query for Kestrow's package"), and for how long at most; empty
/// words once it has ended.
using AskingNote = std::function<void(const std::string& asking, std::chrono::milliseconds limit)>;

/// Gathers the facts with `gather`, which notes each child it starts.
using FactsGatherer = std::function<GatheredFacts(const AskingNote& note)>;

/// Gathers the facts on a thread of its own, so that their children and
/// their reads of /proc run while the logs are packed rather than after.
/// The thread starts with the rights of the thread that makes this (make
/// it before taking the user's: the facts are the tool's own words) and
/// with every signal blocked, so exit signals reach the main thread
/// alone. Should no thread start, the facts are gathered by `take`.
/// Released untaken, it waits for the thread, whose children are bounded.
class FactsGathering {
public:
    explicit FactsGathering(FactsGatherer gather);
    ~FactsGathering();
    FactsGathering(const FactsGathering&) = delete;
    FactsGathering& operator=(const FactsGathering&) = delete;

    /// The facts, waited for when they are not ready: meanwhile the status
    /// line says which child they wait for, and the watchdog allows each
    /// child `allowance`. Once.
    GatheredFacts take(Console& console, std::chrono::seconds allowance);

private:
    void note(const std::string& asking, std::chrono::milliseconds limit);
    void run() noexcept;

    FactsGatherer gather_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::string asking_;  // the child waited for now; empty between children
    std::chrono::milliseconds limit_{0};
    unsigned asked_ = 0;  // children started so far, so that a new one shows even with the same words
    std::optional<GatheredFacts> facts_;
    std::thread thread_;
};

/// The facts when they could not be gathered at all: unknown, and why.
GatheredFacts facts_not_gathered(const std::string& why);

}  // namespace diagnostic
