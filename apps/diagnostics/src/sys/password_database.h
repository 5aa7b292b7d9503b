#pragma once
#include <string>

#include "sys/result.h"

namespace sys {

/// The home-directory field of the password-database entry of the real user
/// (getpwuid_r for getuid()), possibly empty; an error when there is no
/// entry or it cannot be read.
Result<std::string> password_database_home();

/// Whether the process runs as root (effective user id 0).
bool running_as_root();

/// The user whose rights this process uses (geteuid).
unsigned effective_uid();

}  // namespace sys
