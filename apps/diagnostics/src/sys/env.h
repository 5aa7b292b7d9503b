#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

/// Reads an environment variable: none when unset (an empty value is set).
/// `env_var` is the real one; a test hands in its own.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

/// The value of an environment variable, or none when it is unset.
std::optional<std::string> env_var(const char* name);

/// The value of an environment variable when it is set and not empty.
std::optional<std::string> non_empty_env_var(const char* name);

/// The items of a colon-separated list such as PATH, empty ones kept
/// (PATH reads an empty item as the current directory).
std::vector<std::string> colon_list(std::string_view list);

}  // namespace sys
