#include "log/logging.h"

#include <cctype>
#include <cstddef>
#include <map>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "console/console.h"
#include "sys/env.h"
#include "sys/text.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

struct LogSetup {
    bool silent = false;  // logging could not be set up: records go nowhere
    spdlog::sink_ptr sink;
    LogFilter filter;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

/// Sends records on to a sink of standard error with the terminal's status
/// line erased first, so that a record never mixes with it. A record may
/// quote a server's words: its controls are shown as escapes.
class StatusErasingSink : public spdlog::sinks::sink {
public:
    StatusErasingSink(spdlog::sink_ptr inner, Console& console) : inner_(std::move(inner)), console_(console) {}
    void log(const spdlog::details::log_msg& message) override {
        const std::string safe = sys::display_text(std::string_view(message.payload.data(), message.payload.size()));
        spdlog::details::log_msg shown = message;
        shown.payload = spdlog::string_view_t(safe.data(), safe.size());
        console_.while_erased([&] { inner_->log(shown); });
    }
    void flush() override { inner_->flush(); }
    void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        inner_->set_formatter(std::move(formatter));
    }

private:
    spdlog::sink_ptr inner_;
    Console& console_;
};

LogSetup& setup() {
    static LogSetup instance;
    return instance;
}

std::string_view trim(std::string_view s) { return sys::trim(s, " \t"); }

bool parse_level(std::string_view name, spdlog::level::level_enum& level) {
    std::string lower(name);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    level = spdlog::level::from_str(lower);
    // from_str answers "off" for every name it does not know.
    return level != spdlog::level::off || lower == "off";
}

bool covers(std::string_view prefix, std::string_view target) {
    if (target.substr(0, prefix.size()) != prefix) return false;
    return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

}  // namespace

spdlog::level::level_enum LogFilter::level_for(std::string_view target) const {
    std::size_t best_length = 0;
    auto level = global;
    bool found = false;
    for (const auto& [prefix, prefix_level] : targets) {
        if (covers(prefix, target) && (!found || prefix.size() >= best_length)) {
            best_length = prefix.size();
            level = prefix_level;
            found = true;
        }
    }
    return level;
}

LogFilter parse_log_filter(std::string_view text) {
    LogFilter filter;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view entry = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);

        const auto equals = entry.find('=');
        spdlog::level::level_enum level;
        if (equals == std::string_view::npos) {
            if (parse_level(entry, level)) filter.global = level;
        } else {
            const auto target = trim(entry.substr(0, equals));
            if (!target.empty() && parse_level(trim(entry.substr(equals + 1)), level))
                filter.targets.emplace_back(std::string(target), level);
        }
    }
    return filter;
}

spdlog::color_mode parse_color_style(const std::optional<std::string>& style,
                                     const std::optional<std::string>& no_color) {
    if (style) {
        if (*style == "never") return spdlog::color_mode::never;
        if (*style == "always") return spdlog::color_mode::always;
        return spdlog::color_mode::automatic;
    }
    if (no_color && !no_color->empty()) return spdlog::color_mode::never;
    return spdlog::color_mode::automatic;
}

void init_logging(spdlog::sink_ptr sink, LogFilter filter) {
    auto& s = setup();
    s.silent = false;
    s.sink = std::move(sink);
    s.filter = std::move(filter);
    s.loggers.clear();
    // spdlog's own default logger writes to standard output; records belong on standard error.
    spdlog::set_default_logger(logger_for("kestrow_diagnostics"));
}

void init_logging(Console& console) noexcept {
    try {
        const auto mode = parse_color_style(sys::env_var("KESTROW_LOG_STYLE"), sys::env_var("NO_COLOR"));
        const auto filter_text = sys::env_var("SPDLOG_LEVEL").value_or("");
        init_logging(
            std::make_shared<StatusErasingSink>(std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode), console),
            parse_log_filter(filter_text));
    } catch (...) {
        // Memory short already: the run goes on, its records dropped.
        auto& s = setup();
        s.silent = true;
        s.sink.reset();
        s.loggers.clear();
    }
}

std::shared_ptr<spdlog::logger> logger_for(const std::string& target) {
    auto& s = setup();
    if (!s.sink && !s.silent)
        s.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic);
    auto found = s.loggers.find(target);
    if (found != s.loggers.end()) return found->second;
    // Without a sink, a logger with none: its records go nowhere.
    auto logger = s.sink ? std::make_shared<spdlog::logger>(target, s.sink) : std::make_shared<spdlog::logger>(target);
    logger->set_level(s.filter.level_for(target));
    s.loggers.emplace(target, logger);
    return logger;
}

}  // namespace diagnostic
