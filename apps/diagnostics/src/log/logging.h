#pragma once
// Our own reading of SPDLOG_LEVEL, not spdlog's load_env_levels: spdlog
// matches a logger name only exactly, and here a target also covers the
// targets below it ("kestrow_diagnostics=debug" reaches the ping check).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/logger.h>

namespace diagnostic {

/// Which records pass, in the syntax of SPDLOG_LEVEL: "debug",
/// "warn,kestrow_diagnostics::diagnostic::ping=trace". A target entry also
/// covers the targets below it ("kestrow_diagnostics" covers
/// "kestrow_diagnostics::diagnostic::ping"); the longest match wins.
struct LogFilter {
    spdlog::level::level_enum global = spdlog::level::err;
    std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;

    spdlog::level::level_enum level_for(std::string_view target) const;
};

/// Reads a filter; entries with unknown level names are ignored, so an empty
/// or wholly invalid text lets only error records pass.
LogFilter parse_log_filter(std::string_view text);

/// KESTROW_LOG_STYLE ("never", "always", "auto"; unset: auto), with a
/// non-empty NO_COLOR meaning never while the style is unset.
spdlog::color_mode parse_color_style(const std::optional<std::string>& style,
                                     const std::optional<std::string>& no_color);

class Console;

/// Sets up logging from the environment: records to standard error, with
/// the console's status line erased first. Once, first thing; `console`
/// outlives every record. Should that fail (memory short), records are
/// dropped and the run goes on.
void init_logging(Console& console) noexcept;

/// Sends every record to `sink` under `filter` instead (for tests).
void init_logging(spdlog::sink_ptr sink, LogFilter filter);

/// The logger of a target, its level set from the filter.
std::shared_ptr<spdlog::logger> logger_for(const std::string& target);

}  // namespace diagnostic
