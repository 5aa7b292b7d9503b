#pragma once
// What the tool relies on of the Kestrow installation, named once: the
// checks look for these, and the report and its facts speak of them.
#include <cstdint>
#include <string>
#include <vector>

namespace diagnostic {

/// The product's programs that the tool looks for beside itself.
inline const std::vector<std::string>& product_programs() {
    static const std::vector<std::string> names = {"kestrow", "kestrow-core", "kestrow-service", "kestrow-tray"};
    return names;
}

/// The process that runs while Kestrow works, by its kernel command name.
inline constexpr char CORE_PROCESS[] = "kestrow-core";

/// The per-user systemd unit of Kestrow's service.
inline constexpr char SERVICE_UNIT[] = "kestrow.service";

/// The product's settings files, in its config directory.
inline constexpr char DB_SETTINGS[] = "db.json";
inline constexpr char LOCAL_SETTINGS[] = "local.json";
/// Many installations never write it: without it, a report is still complete.
inline constexpr char OPTIONAL_SETTINGS[] = "kestrow.conf";
/// Every settings file, in the order the report copies and names them.
inline constexpr const char* SETTINGS_FILES[] = {DB_SETTINGS, LOCAL_SETTINGS, OPTIONAL_SETTINGS};

/// The TCP port of 127.0.0.1 where Kestrow's service answers its ping.
inline constexpr std::uint16_t SERVICE_PORT = 24802;

}  // namespace diagnostic
