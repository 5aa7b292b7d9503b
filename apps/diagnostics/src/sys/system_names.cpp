/*
 * Wraps uname and answers what character set the locale for characters has: the environment
 * variables give a name, that name is loaded as a locale, and its codeset is compared with two
 * spellings of UTF-8.
 */
#include "sys/system_names.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>

#include <cerrno>

#include "sys/locale_files.h"

namespace sys {

Result<KernelName> kernel_name() {
    utsname names {};
    if (::uname(&names) != 0) return Error::from_os(errno);
    return KernelName{names.sysname, names.release, names.machine};
}

std::string character_locale_name(const EnvLookup& env) {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const auto value = env(variable); value && !value->empty()) return *value;
    return "C";
}

bool locale_is_utf8() {
    const auto codeset = locale_codeset(character_locale_name(env_var));
    return codeset && (*codeset == "UTF-8" || *codeset == "utf8");
}

std::optional<std::string> locale_codeset(const std::string& name) {
    const locale_t locale = new_character_locale(name);
    if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
    // Copied before freelocale, which may invalidate the string that nl_langinfo_l points to.
    std::string codeset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    return codeset;
}

}  // namespace sys
