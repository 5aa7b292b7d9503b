#include "checks/settings/json_reader.h"

#include <vector>

namespace diagnostic {
namespace {

struct TooDeep {};

}  // namespace

std::optional<nlohmann::json> parse_json(std::string_view text) {
    // nlohmann skips a leading byte-order mark; RFC 8259 texts have none.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    // It would also stop at a NUL and accept "{}\0garbage"; no NUL can stand in valid JSON.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;

    // The callback's depth counts the enclosing containers, so a container
    // that starts at depth MAX_JSON_DEPTH - 1 is the MAX_JSON_DEPTH-th level.
    const auto limit_depth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= MAX_JSON_DEPTH - 1)
            throw TooDeep{};
        return true;
    };
    try {
        auto value = nlohmann::json::parse(text.begin(), text.end(), limit_depth, /*allow_exceptions=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

}  // namespace diagnostic
