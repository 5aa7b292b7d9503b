#include "sys/system_names.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>

namespace sys {

Result<KernelName> kernel_name() {
    utsname names {};
    if (::uname(&names) != 0) return Error::from_os(errno);
    return KernelName{names.sysname, names.release, names.machine};
}

bool locale_is_utf8() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        const auto codeset = locale_codeset(value);
        return codeset && (*codeset == "UTF-8" || *codeset == "utf8");
    }
    return false;
}

std::optional<std::string> locale_codeset(const std::string& name) {
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
    std::string codeset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    return codeset;
}

}  // namespace sys
