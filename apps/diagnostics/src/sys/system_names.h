#pragma once
#include <optional>
#include <string>

#include "sys/env.h"
#include "sys/result.h"

namespace sys {

/// What uname(2) says of the kernel: its name, release and machine.
struct KernelName {
    std::string system, release, machine;
};

/// uname(2), without the node name (the computer's name stays out of reports).
Result<KernelName> kernel_name();

/// The name of the locale in effect for characters, as the C library picks
/// it: LC_ALL, else LC_CTYPE, else LANG, the first that is set and not
/// empty; "C" when none is.
std::string character_locale_name(const EnvLookup& env);

/// Whether the locale in effect for characters uses UTF-8 (the C locale
/// does not, nor one that is not installed).
bool locale_is_utf8();

/// The character set (nl_langinfo CODESET) of the locale named `name`, or
/// none when the system has no such locale.
std::optional<std::string> locale_codeset(const std::string& name);

}  // namespace sys
