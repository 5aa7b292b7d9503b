#include "sys/locale_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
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

/// Whether the C library may load this locale file: as for any file, and a
/// directory in its place is looked into for SYS_LC_CTYPE, as the C library does.
bool locale_file_opens_without_waiting(const std::string& path) {
    const Fd found(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat info {};
    if (found.valid() && ::fstat(found.get(), &info) == 0 && S_ISDIR(info.st_mode))
        return opens_without_waiting((path + "/SYS_LC_CTYPE").c_str());
    return opens_without_waiting(path.c_str());
}

}  // namespace

std::vector<std::string> character_locale_files(const std::string& name, const std::optional<std::string>& alias,
                                                const std::string& locpath) {
    std::vector<std::string> files;
    for (const auto& directory : colon_list(locpath)) {
        if (directory.empty()) continue;  // the C library skips empty items
        for (const std::string* each : {&name, alias ? &*alias : nullptr}) {
            if (each == nullptr) continue;
            for (const auto& variant : variants(explode(*each))) files.push_back(directory + "/" + variant + "/LC_CTYPE");
        }
    }
    return files;
}

bool character_locale_loads_without_waiting(const std::string& name, const EnvLookup& env,
                                            const std::string& alias_file) {
    const auto locpath = env("LOCPATH");
    if (!locpath || locpath->empty() || name == "C" || name == "POSIX") return true;
    if (colon_list(*locpath).size() > kMostDirectories) return false;
    for (const auto& file : character_locale_files(name, alias_of(name, alias_file), *locpath))
        if (!locale_file_opens_without_waiting(file)) return false;
    return true;
}

locale_t new_character_locale(const std::string& name) {
    if (!character_locale_loads_without_waiting(name, env_var, kSystemLocaleAliases)) return static_cast<locale_t>(nullptr);
    return ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
}

}  // namespace sys
