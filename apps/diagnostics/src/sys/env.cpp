/*
 * Reads environment variables as owned strings and splits lists such as PATH.
 */
#include "sys/env.h"

#include <cstdlib>

namespace sys {

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied, because a later setenv may change what getenv pointed to.
    return std::string(value);
}

std::optional<std::string> non_empty_env_var(const char* name) {
    auto value = env_var(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// "a::b" gives "a", "" and "b"; an empty list gives one empty item, never no items.
std::vector<std::string> colon_list(std::string_view list) {
    std::vector<std::string> items;
    for (std::size_t at = 0;;) {
        const auto colon = list.find(':', at);
        items.emplace_back(list.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
        if (colon == std::string_view::npos) return items;
        at = colon + 1;
    }
}

}  // namespace sys
