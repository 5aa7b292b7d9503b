#pragma once
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace diagnostic {

/// Nesting from this many arrays and objects on (the outermost is level 1) is refused.
constexpr int MAX_JSON_DEPTH = 128;

/// Parses one strict RFC 8259 text, or none. Beyond the grammar it refuses a
/// byte-order mark, any NUL byte, invalid UTF-8, unpaired escaped
/// surrogates, numbers beyond a double (1e400) and nesting of MAX_JSON_DEPTH
/// levels or more. A repeated key keeps its last value.
std::optional<nlohmann::json> parse_json(std::string_view text);

}  // namespace diagnostic
