/*
 * Works out where settings, logs, the XDG user-directories file and the report lie. Settings and
 * user-directories paths build on the config home, which falls back to the home directory; logs
 * build on the home directory directly. No result is kept here, so each call looks at the
 * environment again.
 */
#include "locations/locations.h"

#include <string>

#include "locations/user_dirs.h"
#include "sys/env.h"
#include "sys/password_database.h"

namespace diagnostic {

std::optional<sys::Path> home_directory() {
    if (auto home = sys::non_empty_env_var("HOME")) return home;
    auto home = sys::password_database_home();
    if (!home || home->empty()) return std::nullopt;
    return *home;
}

std::optional<sys::Path> config_home() {
    // A relative XDG_CONFIG_HOME is invalid by the XDG convention and ignored.
    auto configured = sys::non_empty_env_var("XDG_CONFIG_HOME");
    if (configured && configured->front() == '/') return configured;
    // Home is looked up only when XDG_CONFIG_HOME is unusable, so an absolute setting works even
    // without a home.
    if (auto home = home_directory()) return sys::join_path(*home, ".config");
    return std::nullopt;
}

sys::Result<sys::Path, NotFound> settings_path(const sys::Path& file_name) {
    const auto config = config_home();
    if (!config) return NotFound{"error: config dir not found"};
    return sys::join_path(sys::join_path(*config, "Kestrow"), file_name);
}

std::optional<sys::Path> user_dirs_file() {
    const auto config = config_home();
    if (!config) return std::nullopt;
    return sys::join_path(*config, "user-dirs.dirs");
}

sys::Result<sys::Path, NoDocuments> documents_directory() {
    // Needed even when XDG_CONFIG_HOME is absolute, because a "$HOME/..." value in the file is
    // joined to it.
    const auto home = home_directory();
    if (!home) return NoDocuments::NoHome;
    const auto file = user_dirs_file();
    if (!file) return NoDocuments::NoHome;
    return lookup_documents(*file, *home);
}

sys::Path archive_path(const sys::Path& documents) { return sys::join_path(documents, ARCHIVE_NAME); }

sys::Result<sys::Path, NotFound> log_directory() {
    const auto home = home_directory();
    if (!home) return NotFound{"error: home dir not found"};
    return sys::join_path(sys::join_path(sys::join_path(*home, ".local"), "state"), "Kestrow");
}

}  // namespace diagnostic
