#pragma once
// What the tool relies on of the Kestrow installation, named once: the
// checks look for these, and the report and its facts speak of them.
#include <cstdint>
#include <string>
#include <vector>

namespace diagnostic {

/// The process that runs while Kestrow works, by its kernel command name.
inline constexpr char CORE_PROCESS[] = "kestrow-core";

/// The product's programs that the tool looks for beside itself.
inline const std::vector<std::string>& product_programs() {
    static const std::vector<std::string> names = {"kestrow", CORE_PROCESS, "kestrow-service", "kestrow-tray"};
    return names;
}

/// The Debian package the product is installed from.
inline constexpr char PRODUCT_PACKAGE[] = "kestrow";

/// What the names of the product's processes start with.
inline constexpr char PROCESS_PREFIX[] = "kestrow";

/// The per-user systemd unit of Kestrow's service.
inline constexpr char SERVICE_UNIT[] = "kestrow.service";

/// The product's settings files, in its config directory.
inline constexpr char DB_SETTINGS[] = "db.json";
inline constexpr char LOCAL_SETTINGS[] = "local.json";
/// Many installations never write it: without it, a report is still complete.
inline constexpr char OPTIONAL_SETTINGS[] = "kestrow.conf";
/// Every settings file, in the order the report copies and names them.
inline constexpr const char* SETTINGS_FILES[] = {DB_SETTINGS, LOCAL_SETTINGS, OPTIONAL_SETTINGS};

/// Where Kestrow's service answers its ping: a TCP port of the loopback
/// address, and the URL the ping check asks.
inline constexpr char SERVICE_HOST[] = "127.0.0.1";
inline constexpr std::uint16_t SERVICE_PORT = 24802;
inline const std::string& ping_url() {
    static const std::string url = std::string("http://") + SERVICE_HOST + ":" + std::to_string(SERVICE_PORT) + "/ping";
    return url;
}

}  // namespace diagnostic
