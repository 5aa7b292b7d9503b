#include "sys/env.h"

#include <cstdlib>

namespace sys {

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> non_empty_env_var(const char* name) {
    auto value = env_var(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace sys
