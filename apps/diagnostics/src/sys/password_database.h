#pragma once
#include <optional>
#include <string>

namespace sys {

/// The home-directory field of the password-database entry of the real user
/// (getpwuid_r for getuid()), possibly empty; none when there is no entry.
std::optional<std::string> password_database_home();

}  // namespace sys
