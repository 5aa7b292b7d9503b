/*
 * Works out where the user's settings, documents, logs and report lie. The home directory comes
 * first; the config directory falls back on it, and the other paths are joined onto these two.
 * Paths are only computed here, and nothing is created.
 */
#include "diagnostic/locations.h"

#include "diagnostic/user_dirs.h"
#include "sys/env.h"
#include "sys/file_content.h"
#include "sys/password_database.h"

namespace diagnostic {

std::optional<sys::Path> home_directory() {
    if (auto home = sys::non_empty_env_var("HOME")) return home;
    auto home = sys::password_database_home();
    // An empty field would turn the joined paths into ones that don't start at a home directory,
    // so it counts as no home.
    if (home && home->empty()) return std::nullopt;
    return home;
}

std::optional<sys::Path> config_home() {
    // A relative XDG_CONFIG_HOME is invalid by the XDG convention and ignored.
    auto configured = sys::non_empty_env_var("XDG_CONFIG_HOME");
    // front() needs a non-empty string, which the lookup above ensures.
    if (configured && configured->front() == '/') return configured;
    if (auto home = home_directory()) return sys::join_path(*home, ".config");
    return std::nullopt;
}

sys::Path settings_path(const sys::Path& file_name, std::FILE* out) {
    const auto config = config_home();
    if (!config) {
        std::fputs("error: config dir not found\n", out);
        // The empty path is the only sign of failure a caller gets.
        return sys::Path();
    }
    return sys::join_path(sys::join_path(*config, "Kestrow"), file_name);
}

std::optional<sys::Path> documents_directory() {
    const auto home = home_directory();
    // Home is needed even with an absolute XDG_CONFIG_HOME, because it is passed on to the parser
    // below.
    if (!home) return std::nullopt;
    const auto config = config_home();
    if (!config) return std::nullopt;
    // An unreadable file counts as an empty one.
    const auto content = sys::read_regular_file(sys::join_path(*config, "user-dirs.dirs"));
    return documents_from_user_dirs(content.ok() ? content.data : std::string(), *home);
}

sys::Path archive_path(const sys::Path& documents) { return sys::join_path(documents, "kestrow-diagnostic.zip"); }

sys::Path log_directory(std::FILE* out) {
    const auto home = home_directory();
    if (!home) {
        std::fputs("error: home dir not found\n", out);
        return sys::Path();
    }
    // With a home of /home/u this gives /home/u/.local/state/Kestrow; XDG_STATE_HOME is not
    // consulted.
    return sys::join_path(sys::join_path(sys::join_path(*home, ".local"), "state"), "Kestrow");
}

}  // namespace diagnostic
