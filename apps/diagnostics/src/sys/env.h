#pragma once
#include <optional>
#include <string>

namespace sys {

/// The value of an environment variable, or none when it is unset.
std::optional<std::string> env_var(const char* name);

/// The value of an environment variable when it is set and not empty.
std::optional<std::string> non_empty_env_var(const char* name);

}  // namespace sys
