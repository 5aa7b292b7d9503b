#include "sys/locale_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string_view>

#include "sys/environment_guard.h"
#include "sys/fd.h"
#include "sys/regular_file.h"
#include "sys/text.h"

namespace sys {
namespace {

// The C library's parts of a locale name, as its bits name them.
constexpr int kNormalizedCodeset = 1, kCodeset = 2, kTerritory = 4, kModifier = 8;
constexpr std::size_t kAliasFileLimit = 1 << 20;  // the system's is 3 KiB
constexpr std::size_t kMostDirectories = 64;      // more in LOCPATH is no ordinary setting

struct NameParts {
    std::string language, territory, codeset, normalized, modifier;
    int mask = 0;
};

/// The codeset as the C library normalizes it: letters in lower case and
/// digits, nothing else; "iso" before one of digits only.
std::string normalized_codeset(std::string_view codeset) {
    std::string out;
    bool only_digits = true;
    for (const char c : codeset) {
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
            only_digits = false;
        } else if (c >= 'a' && c <= 'z') {
            out += c;
            only_digits = false;
        } else if (c >= '0' && c <= '9') {
            out += c;
        }
    }
    return only_digits ? "iso" + out : out;
}

/// The parts of an XPG locale name, cut as the C library cuts it.
NameParts explode(const std::string& name) {
    NameParts parts;
    const std::size_t language_end = name.find_first_of("_.@");
    if (language_end == 0) {  // no language: the name is taken whole
        parts.language = name;
        return parts;
    }
    parts.language = name.substr(0, language_end);
    std::size_t at = language_end;
    if (at < name.size() && name[at] == '_') {
        const std::size_t end = name.find_first_of(".@", at + 1);
        parts.territory = name.substr(at + 1, end - (at + 1));
        parts.mask |= kTerritory;
        at = end;
    }
    if (at < name.size() && name[at] == '.') {
        const std::size_t end = name.find('@', at + 1);
        parts.codeset = name.substr(at + 1, end - (at + 1));
        parts.mask |= kCodeset;
        if (!parts.codeset.empty()) {
            parts.normalized = normalized_codeset(parts.codeset);
            if (parts.normalized != parts.codeset) parts.mask |= kNormalizedCodeset;
        }
        at = end;
    }
    if (at < name.size() && name[at] == '@') {
        parts.modifier = name.substr(at + 1);
        if (!parts.modifier.empty()) parts.mask |= kModifier;
    }
    if (parts.territory.empty()) parts.mask &= ~kTerritory;
    if (parts.codeset.empty()) parts.mask &= ~kCodeset;
    return parts;
}

/// Each variant of a name that the C library tries, the fullest first.
std::vector<std::string> variants(const NameParts& parts) {
    std::vector<std::string> out;
    for (int bits = parts.mask; bits >= 0; --bits) {
        if ((bits & ~parts.mask) != 0 || ((bits & kCodeset) != 0 && (bits & kNormalizedCodeset) != 0)) continue;
        std::string variant = parts.language;
        if (bits & kTerritory) variant += "_" + parts.territory;
        if (bits & kCodeset) variant += "." + parts.codeset;
        if (bits & kNormalizedCodeset) variant += "." + parts.normalized;
        if (bits & kModifier) variant += "@" + parts.modifier;
        out.push_back(std::move(variant));
    }
    return out;
}

/// What the alias file makes of `name` (compared without regard to case,
/// as the C library compares), if anything.
std::optional<std::string> alias_of(const std::string& name, const std::string& alias_file) {
    auto file = RegularFile::open(alias_file);
    if (!file) return std::nullopt;
    std::string text;
    char buffer[8192];
    while (text.size() < kAliasFileLimit) {
        const auto n = file->read(buffer, sizeof buffer);
        if (!n || *n == 0) break;
        text.append(buffer, *n);
    }
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = trim(rest.substr(0, end), " \t\r");
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t gap = line.find_first_of(" \t");
        if (gap == std::string_view::npos) continue;
        const std::string_view alias = line.substr(0, gap);
        const std::string_view value = trim(line.substr(gap), " \t");
        if (value.empty() || alias.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < alias.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(alias[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return std::string(value.substr(0, value.find_first_of(" \t")));
    }
    return std::nullopt;
}

/// Whether the C library may load this locale file of `category`: as for
/// any file, and a directory in its place is looked into for
/// SYS_<category>, as the C library does.
bool locale_file_opens_without_waiting(const std::string& path, const std::string& category) {
    const Fd found(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat info {};
    if (found.valid() && ::fstat(found.get(), &info) == 0 && S_ISDIR(info.st_mode))
        return opens_without_waiting((path + "/SYS_" + category).c_str());
    return opens_without_waiting(path.c_str());
}

/// Every file of `category` that the C library may open for `name`
/// within `locpath`, as character_locale_files lists LC_CTYPE's.
std::vector<std::string> category_locale_files(const std::string& category, const std::string& name,
                                               const std::optional<std::string>& alias, const std::string& locpath) {
    std::vector<std::string> files;
    for (const auto& directory : colon_list(locpath)) {
        if (directory.empty()) continue;  // the C library skips empty items
        for (const std::string* each : {&name, alias ? &*alias : nullptr}) {
            if (each == nullptr) continue;
            for (const auto& variant : variants(explode(*each)))
                files.push_back(directory + "/" + variant + "/" + category);
        }
    }
    return files;
}

/// Whether the C library may load `category` of `name` from LOCPATH (see
/// character_locale_loads_without_waiting), the alias file already read
/// into `alias`.
bool category_loads_without_waiting(const std::string& category, const std::string& name,
                                    const std::optional<std::string>& alias, const std::string& locpath) {
    for (const auto& file : category_locale_files(category, name, alias, locpath))
        if (!locale_file_opens_without_waiting(file, category)) return false;
    return true;
}

/// What LOCPATH asks of the C library: nothing (unset or empty), too much
/// (more directories than any ordinary setting), or its directories.
enum class LocaleSearch { system_only, too_wide, these };
LocaleSearch locale_search(const std::optional<std::string>& locpath) {
    if (!locpath || locpath->empty()) return LocaleSearch::system_only;
    return colon_list(*locpath).size() > kMostDirectories ? LocaleSearch::too_wide : LocaleSearch::these;
}

// The categories that setlocale(LC_ALL, "") loads, each from its own file.
constexpr const char* kCategories[] = {"LC_CTYPE",   "LC_NUMERIC",   "LC_TIME",        "LC_COLLATE",
                                       "LC_MONETARY", "LC_MESSAGES", "LC_PAPER",       "LC_NAME",
                                       "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

/// The value of `name` in `env` (NULL-terminated) as getenv finds it: the first.
std::optional<std::string> value_in(char* const* env, const char* name) {
    const std::size_t length = std::strlen(name);
    for (char* const* entry = env; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return std::string(*entry + length + 1);
    return std::nullopt;
}

}  // namespace

std::vector<std::string> character_locale_files(const std::string& name, const std::optional<std::string>& alias,
                                                const std::string& locpath) {
    return category_locale_files("LC_CTYPE", name, alias, locpath);
}

bool character_locale_loads_without_waiting(const std::string& name, const EnvLookup& env,
                                            const std::string& alias_file) {
    const auto locpath = env("LOCPATH");
    const auto search = locale_search(locpath);
    if (search == LocaleSearch::system_only || name == "C" || name == "POSIX") return true;
    if (search == LocaleSearch::too_wide) return false;
    return category_loads_without_waiting("LC_CTYPE", name, alias_of(name, alias_file), *locpath);
}

bool locales_load_without_waiting(const EnvLookup& env, const std::string& alias_file) {
    const auto locpath = env("LOCPATH");
    const auto search = locale_search(locpath);
    if (search != LocaleSearch::these) return search == LocaleSearch::system_only;
    const auto all = env("LC_ALL"), lang = env("LANG");
    std::string last_name;  // a name is looked up in the alias file once, for all the categories it serves
    std::optional<std::string> alias;
    for (const char* category : kCategories) {
        std::string name = "C";
        for (const auto& value : {all, env(category), lang})
            if (value && !value->empty()) {
                name = *value;
                break;
            }
        if (name == "C" || name == "POSIX") continue;
        if (name != last_name) {
            alias = alias_of(name, alias_file);
            last_name = name;
        }
        if (!category_loads_without_waiting(category, name, alias, *locpath)) return false;
    }
    return true;
}

std::vector<char*> child_environment(char* const* env, const std::string& alias_file) {
    std::vector<char*> entries;
    const EnvLookup lookup = [env](const char* name) { return value_in(env, name); };
    const bool drop_locpath = !locales_load_without_waiting(lookup, alias_file);
    for (char* const* entry = env; *entry != nullptr; ++entry)
        if (!drop_locpath || std::string_view(*entry).substr(0, 8) != "LOCPATH=") entries.push_back(*entry);
    entries.push_back(nullptr);
    return entries;
}

locale_t new_character_locale(const std::string& name) {
    if (!character_locale_loads_without_waiting(name, env_var, kSystemLocaleAliases)) return static_cast<locale_t>(nullptr);
    return ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
}

}  // namespace sys
