#pragma once
#include <locale.h>

#include <optional>
#include <string>
#include <vector>

#include "sys/env.h"

namespace sys {

/// The C library's locale alias file.
inline constexpr const char* kSystemLocaleAliases = "/usr/share/locale/locale.alias";

/// Every file that newlocale(LC_CTYPE_MASK, `name`) may open within the
/// directories of `locpath` (LOCPATH, colon-separated): in each directory,
/// each variant of the name that the C library tries (language
/// [_territory][.codeset][@modifier], less any part, the codeset also in
/// its normalized form), then "/LC_CTYPE". The same for `alias`, the
/// name's expansion in the system's alias file, when it has one (the C
/// library then tries the alias alone; both are listed).
std::vector<std::string> character_locale_files(const std::string& name, const std::optional<std::string>& alias,
                                                const std::string& locpath);

/// Whether newlocale may be left to load `name` for characters: LOCPATH is
/// unset or empty (the C library then reads the system's own files alone),
/// or none of the files it would try there is one to wait on (a FIFO, a
/// device; a directory is looked into as the C library looks into it).
/// Aliases are looked up in `alias_file` (kSystemLocaleAliases).
bool character_locale_loads_without_waiting(const std::string& name, const EnvLookup& env,
                                            const std::string& alias_file);

/// Whether a child's setlocale(LC_ALL, "") may be left to load the locales
/// that `env` names: for each category the name that LC_ALL, else
/// LC_<category>, else LANG gives, judged as above but by the category's
/// own file (LC_TIME, LC_MESSAGES/SYS_LC_MESSAGES, ...).
bool locales_load_without_waiting(const EnvLookup& env, const std::string& alias_file);

/// The environment `env` (NULL-terminated) as a child is to get it, as a
/// NULL-terminated list of the same strings: all of them, unless a child's
/// setlocale could wait on a file in LOCPATH (locales_load_without_waiting);
/// then every LOCPATH goes, and the C library reads the system's own
/// locales of those names, or, where it has none, the C locale serves.
std::vector<char*> child_environment(char* const* env, const std::string& alias_file);

/// newlocale(LC_CTYPE_MASK, `name`), unless loading it could wait for good
/// (see above): then none, as for a locale that is not installed, and the C
/// locale serves. The caller frees what it gets with freelocale.
locale_t new_character_locale(const std::string& name);

}  // namespace sys
